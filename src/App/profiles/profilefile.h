#pragma once

#include "profile.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A profile file could not be read as a profile. The message names what is wrong
// ("not a JSON document", "setting \"brokerPort\" must be an integer, found text", ...).
class ProfileFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest profile file read; bigger ones are refused before parsing.
inline constexpr qint64 kMaxProfileFileBytes = 1024 * 1024;

// The exported form of a profile: a JSON object
//   {"format": "norvessa-profile", "version": 1, "name": "...", "settings": {key: value, ...}}
// with the settings in the page's order. Secrets are never part of it.
QByteArray profileToJson(const Profile &profile);
// Reads an exported profile. Throws ProfileFileError for anything else: not JSON, nesting
// deeper than a profile has, another format or version, a missing or empty name, an unknown
// setting, a value of the wrong type or a text longer than the page accepts. Never parses more
// than kMaxProfileFileBytes.
Profile profileFromJson(const QByteArray &bytes);
// Reads and parses a file; a file that cannot be read or is too big throws ProfileFileError too.
Profile readProfileFile(const QString &path);
// Writes the exported form atomically (a temporary file renamed over the target); throws
// ProfileFileError naming the file when it cannot be written.
void writeProfileFile(const QString &path, const Profile &profile);
