/*
 * Reads the tool's INI configuration, user file before system file, into a ToolConfig, and writes
 * the device's AES key and vector back into one file. readSource turns each file into a Source
 * holding either its values or a problem text from problemOf. fromSources then takes each setting
 * from the first source that gives it a non-empty value, and remembers which file gave the key and
 * the vector. Key text is checked only when asked for: deviceKeyProblem reports without throwing,
 * while aesKey and aesIv throw ConfigError. writeDeviceKey edits the file's lines with withValue,
 * replaces the file through writePrivately and reads it back to confirm.
 */
#include "config.h"

#include "crash.h"
#include "errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These names decide the file paths QSettings picks for the user and system scopes.
const QString kOrganization = QStringLiteral("norvessa");
const QString kApplication = QStringLiteral("configuration-tool");
// Keys as QSettings reports them, "group/name": the line aes_key in the [device] group reads as
// device/aes_key.
const QString kAesKey = QStringLiteral("device/aes_key");
const QString kAesIv = QStringLiteral("device/aes_iv");

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first folder on the way to `path` that this user may not search (enter), or empty.
QString unsearchableFolder(const QString &path) {
    // Tests each folder from the root down: for /a/b/c.ini it tries /a, then /a/b. Only EACCES
    // counts, so a folder that is missing is passed over.
    const QString absolute = QFileInfo(path).absolutePath();
    QString folder;
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + part;
        if (::access(QFile::encodeName(folder).constData(), X_OK) != 0 && errno == EACCES)
            return folder;
    }
    return {};
}

// The first part of the way to `path` that exists but is not a folder, or empty.
QString nonFolderOnTheWay(const QString &path) {
    // Finds the file in the path that stat reported as ENOTDIR, testing each folder from the root
    // down.
    const QString absolute = QFileInfo(path).absolutePath();
    QString folder;
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + part;
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            return folder;
    }
    return {};
}

// What keeps `path` from being read as a configuration file, or empty when nothing does.
// `missing` tells a file that is not there (nothing wrong with it) from the other problems.
QString problemOf(const QString &path, QSettings::Status status, bool *missing) {
    *missing = false;
    struct stat info {};
    // When stat fails, the errno value picks the message, and only ENOENT marks the file as
    // missing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int error = errno;
        if (error == EACCES) {
            const QString folder = unsearchableFolder(path);
            return QStringLiteral("the configuration file %1 cannot be read: permission denied "
                                  "on the folder %2")
                .arg(path, folder.isEmpty() ? QFileInfo(path).absolutePath() : folder);
        }
        if (error == ENOTDIR) {
            return QStringLiteral("the configuration file %1 cannot be read: %2 is not a folder")
                .arg(path, nonFolderOnTheWay(path));
        }
        if (error == ENOENT) {
            *missing = true;
            return QStringLiteral("the configuration file %1 does not exist").arg(path);
        }
        return QStringLiteral("the configuration file %1 cannot be read: %2")
            .arg(path, errnoText(error));
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is a directory, not a configuration file").arg(path);
    // stat needs only search rights on the folders, so a file without read rights gets past it and
    // is caught here.
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0 && errno == EACCES)
        return QStringLiteral("the configuration file %1 cannot be read: permission denied")
            .arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the configuration file %1 cannot be read: %2")
            .arg(path, file.errorString());
    // A configuration file is a few hundred bytes; the first megabyte tells text from not.
    const QByteArray head = file.read(1024 * 1024);
    // A NUL byte or invalid UTF-8 in the first megabyte marks the file as binary.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(head);
    if (head.contains('\0') || utf8.hasError())
        return QStringLiteral("the configuration file %1 is not a text file").arg(path);
    // Checked after the text tests, so a binary file gets the text message rather than the INI
    // one.
    if (status == QSettings::FormatError)
        return QStringLiteral("the configuration file %1 is not a valid INI file").arg(path);
    return {};
}

ToolConfig::Source readSource(const QString &path) {
    ToolConfig::Source source;
    source.path = path;
    // The parse result is used only once problemOf finds nothing wrong with the file.
    const QSettings settings(path, QSettings::IniFormat);
    source.problem = problemOf(path, settings.status(), &source.missing);
    if (!source.problem.isEmpty())
        return source;
    for (const QString &key : settings.allKeys()) {
        // Not trimmed: a passphrase that begins or ends with a blank is quoted in the file.
        const QString text = settings.value(key).toString();
        // Every value is trimmed except the passphrase.
        source.values.insert(key,
                             key == QLatin1String("device/ap_passphrase") ? text : text.trimmed());
    }
    return source;
}

// The value of `key` from the first file that gives it one, with that file.
std::pair<QString, QString> firstValue(const QList<ToolConfig::Source> &sources,
                                       const QString &key) {
    // An empty value counts as absent, so "aes_key=" in the user file falls through to the system
    // file.
    for (const ToolConfig::Source &source : sources) {
        const QString value = source.values.value(key);
        if (!value.isEmpty())
            return {value, source.path};
    }
    return {};
}

// A whole number from `minimum` to `maximum` under `key` in the first file that gives the key a
// value, or none when none does. A value that is not such a number is said on the console and
// counts as absent.
std::optional<qint64> wholeNumber(const QList<ToolConfig::Source> &sources, const QString &key,
                                  qint64 minimum, qint64 maximum) {
    const auto [text, path] = firstValue(sources, key);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Text such as "10ms" or "1.5" fails to parse. A timeout of 0 parses but lies outside 1 to
    // 3600000; both give a note and the default.
    const qint64 number = text.toLongLong(&ok);
    if (ok && number >= minimum && number <= maximum)
        return number;
    reportNote(QStringLiteral("%1 in %2 is not a whole number from %3 to %4; the default is used")
                   .arg(key, path)
                   .arg(minimum)
                   .arg(maximum));
    return std::nullopt;
}

// The text of an INI file, split into lines without their ends.
QStringList iniLines(const QByteArray &text) {
    // Lines ending in CR lose it, so files written with CRLF are rewritten with LF.
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final newline leaves an empty last entry, which is dropped so that joining with a newline
    // and adding one at the end keeps the line count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isGroupLine(const QString &line) {
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

// The key of a "key=value" line, or empty for comments, groups and blank lines.
QString keyOfLine(const QString &line) {
    const QString trimmed = line.trimmed();
    // Lines starting with ';' or '#' are comments.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
        trimmed.startsWith(QLatin1Char('#')) || isGroupLine(trimmed))
        return {};
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : trimmed.left(equals).trimmed();
}

// `lines` with "name=value" set in `group`: the first line of that key replaced, any further
// one dropped; a key the group lacks added after its last key; a missing group added at the
// end.
QStringList withValue(QStringList lines, const QString &group, const QString &name,
                      const QString &value) {
    // Traced: for "[device]", "aes_key=A", "x=1", "[other]", the header sets insertAt to 1.
    // aes_key is replaced at 1, and the key lines move insertAt to 3. A missing aes_iv is then
    // inserted at 3, before "[other]".
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    const QString entry = name + QLatin1Char('=') + value;
    qsizetype groupStart = -1;
    qsizetype insertAt = -1;
    bool set = false;
    QString currentGroup;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (isGroupLine(line)) {
            currentGroup = line.trimmed();
            // A repeated header of the same group keeps the first groupStart, but its lines still
            // count as the group, so duplicates in either section are removed.
            if (currentGroup == header && groupStart < 0) {
                groupStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (currentGroup != header)
            continue;
        const QString key = keyOfLine(line);
        if (key.isEmpty())
            continue;
        if (key == name) {
            if (set) {
                // i-- so the loop comes back to the index that now holds the next line.
                lines.removeAt(i--);
                continue;
            }
            lines[i] = entry;
            set = true;
        }
        // Moves past every key line of the group, not only matching ones, so a new key follows the
        // group's last key rather than trailing comments or blanks.
        insertAt = i + 1;
    }
    if (set)
        return lines;
    if (groupStart >= 0) {
        lines.insert(insertAt, entry);
        return lines;
    }
    // A blank line separates a new group from a last line that has text.
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        lines.append(QString());
    lines.append(header);
    lines.append(entry);
    return lines;
}

// Writes `content` to `path` through a private file beside it that replaces it at once, so
// that a failure leaves the old file whole and the key is never readable by others.
void writePrivately(const QString &path, const QByteArray &content) {
    // Parents are made with default rights; only the file's own folder is created as 0700.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent))
            throw ConfigError(
                QStringLiteral("cannot create the folder %1").arg(parent).toStdString());
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw ConfigError(QStringLiteral("cannot create the folder %1: %2")
                                  .arg(folder, errnoText(errno))
                                  .toStdString());
    }
    // The temporary file lives in the same folder, so the final rename stays on one filesystem and
    // replaces the old file in one step.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw ConfigError(QStringLiteral("cannot write in the folder %1: %2")
                              .arg(folder, errnoText(errno))
                              .toStdString());
    // errno is saved before close and unlink can change it. The throw ends writePrivately, leaving
    // no temporary file behind.
    const auto fail = [&](const QString &what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        throw ConfigError(QStringLiteral("cannot write %1: %2: %3")
                              .arg(path, what, errnoText(error))
                              .toStdString());
    };
    // Made private before any content is written.
    if (::fchmod(fd, 0600) != 0)
        fail(QStringLiteral("cannot make it private"));
    qsizetype written = 0;
    // Handles partial writes and EINTR; a write of 0 bytes counts as a failure so the loop cannot
    // spin.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("cannot write"));
        written += n;
    }
    // fsync before rename, so the content is on disk before it takes the old file's place.
    if (::fsync(fd) != 0)
        fail(QStringLiteral("cannot write"));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw ConfigError(
            QStringLiteral("cannot write %1: %2").arg(path, errnoText(error)).toStdString());
    }
    // If rename fails, the old file is untouched and the temporary file is removed.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw ConfigError(
            QStringLiteral("cannot write %1: %2").arg(path, errnoText(error)).toStdString());
    }
}

} // namespace

// The path QSettings chooses for the user-scope INI file of this organization and application.
QString ToolConfig::userFilePath() {
    const QSettings user(QSettings::IniFormat, QSettings::UserScope, kOrganization, kApplication);
    return user.fileName();
}

QString ToolConfig::systemFilePath() {
    const QSettings system(QSettings::IniFormat, QSettings::SystemScope, kOrganization,
                           kApplication);
    return system.fileName();
}

QString ToolConfig::examplePath() {
    const QString installed =
        QStringLiteral("/usr/share/doc/norvessa-configuration-tool/configuration-tool.ini.example");
    // Without an application object there is no program folder to search from, so the installed
    // path is used.
    if (!QCoreApplication::instance())
        return installed;
    // The program's own tree: bin/ beside share/doc/ when installed; in a build tree the same
    // place holds a link to the repository's template.
    const QFileInfo beside(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/doc/norvessa-configuration-tool/"
                                          "configuration-tool.ini.example"));
    // canonicalFilePath follows the link in a build tree to the template itself.
    return beside.exists() ? beside.canonicalFilePath() : installed;
}

ToolConfig ToolConfig::load() {
    // The user file comes first, so its values win, and it is the file named for editing.
    return fromSources({readSource(userFilePath()), readSource(systemFilePath())}, userFilePath());
}

ToolConfig ToolConfig::fromFile(const QString &path) {
    // An empty path gives a default ToolConfig with no sources.
    if (path.isEmpty())
        return {};
    return fromSources({readSource(path)}, path);
}

ToolConfig ToolConfig::fromSources(QList<Source> sources, const QString &fileToEdit) {
    ToolConfig config;
    config.m_filePath = fileToEdit;
    config.m_sources = std::move(sources);
    const auto value = [&](const char *key) {
        return firstValue(config.m_sources, QString::fromLatin1(key)).first;
    };
    // Keeps both the value and the file that gave it, for messages and for deviceKeyFile.
    std::tie(config.m_aesKey, config.m_aesKeyFile) = firstValue(config.m_sources, kAesKey);
    std::tie(config.m_aesIv, config.m_aesIvFile) = firstValue(config.m_sources, kAesIv);
    config.setReleaseBaseUrl(value("services/release_base_url"));
    config.setSupportBaseUrl(value("services/support_base_url"));
    config.setDashboardBaseUrl(value("services/dashboard_base_url"));
    config.setAnalytics(value("analytics/url"), value("analytics/token"));
    config.setApPassphrase(value("device/ap_passphrase"));
    // A size from 1 MiB to 2^20 MiB, or the default.
    config.setLoggerMaxFileMib(
        wholeNumber(config.m_sources, QStringLiteral("logger/max_file_mib"), 1, qint64(1) << 20)
            .value_or(kDefaultLoggerMaxFileMib));
    const auto timeout =
        wholeNumber(config.m_sources, QStringLiteral("device/timeout_ms"), 1, 3'600'000);
    // Without a valid timeout m_deviceTimeout stays empty, and timing() returns its base
    // unchanged.
    config.setDeviceTimeout(timeout ? std::optional(Timing::ms(*timeout)) : std::nullopt);
    return config;
}

ToolConfig ToolConfig::reloaded() const {
    // A config with no sources, such as fromFile("") or one built in memory, has nothing to
    // reread.
    if (m_sources.isEmpty())
        return *this;
    QList<Source> sources;
    // Rereads the same paths in the same order and keeps the same file for editing.
    for (const Source &source : m_sources)
        sources.append(readSource(source.path));
    return fromSources(std::move(sources), m_filePath);
}

// Unlike load, any problem with the file, a missing file included, throws.
std::pair<QString, QString> ToolConfig::readKeyFile(const QString &path) {
    const Source source = readSource(path);
    if (!source.problem.isEmpty())
        throw ConfigError(source.problem.toStdString());
    const QString key = source.values.value(kAesKey);
    const QString iv = source.values.value(kAesIv);
    if (key.isEmpty() || iv.isEmpty())
        throw ConfigError(QStringLiteral("%1 holds no [device] group with aes_key and aes_iv")
                              .arg(path)
                              .toStdString());
    return {key, iv};
}

// Returns empty as soon as any source read cleanly. Only when all fail are their problems joined,
// e.g. "... does not exist; and ... is a directory, not a configuration file". With no sources the
// result is empty.
QString ToolConfig::fileProblem() const {
    QStringList problems;
    for (const Source &source : m_sources) {
        if (source.problem.isEmpty())
            return {};
        problems.append(source.problem);
    }
    return problems.join(QStringLiteral("; and "));
}

QByteArray ToolConfig::aesKey() const {
    return decode16(kAesKey, m_aesKey, m_aesKeyFile);
}

QByteArray ToolConfig::aesIv() const {
    return decode16(kAesIv, m_aesIv, m_aesIvFile);
}

// A configured timeout replaces the connect, send and receive timeouts together.
Timing ToolConfig::timing(Timing base) const {
    if (m_deviceTimeout) {
        base.deviceConnect = *m_deviceTimeout;
        base.deviceSend = *m_deviceTimeout;
        base.deviceReceive = *m_deviceTimeout;
    }
    return base;
}

std::optional<QString> ToolConfig::deviceKeyProblem() const {
    // Asked as the connection screen is built, at every start before a key is set: answered
    // without throwing.
    if (auto problem = keyProblem(kAesKey, m_aesKey, m_aesKeyFile))
        return problem;
    return keyProblem(kAesIv, m_aesIv, m_aesIvFile);
}

// Prefers the file that gave the key, then the one that gave the vector, then the file to edit.
QString ToolConfig::deviceKeyFile() const {
    if (!m_aesKeyFile.isEmpty())
        return m_aesKeyFile;
    return m_aesIvFile.isEmpty() ? m_filePath : m_aesIvFile;
}

// Values set here come from no file, so messages about them name m_filePath instead.
void ToolConfig::setAes(const QString &keyBase64, const QString &ivBase64) {
    m_aesKey = keyBase64.trimmed();
    m_aesIv = ivBase64.trimmed();
    m_aesKeyFile.clear();
    m_aesIvFile.clear();
}

void ToolConfig::setAnalytics(const QString &url, const QString &token) {
    m_analyticsUrl = trimUrl(url);
    m_analyticsToken = token.trimmed();
}

QString ToolConfig::trimUrl(const QString &url) {
    QString trimmed = url.trimmed();
    // Removes every trailing slash: "a/b//" becomes "a/b".
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// 16 bytes in Base64 are 24 characters, six groups of four ending in "==". Anything outside
// Latin-1 becomes '?', which fails the strict decode.
std::optional<QString> ToolConfig::checkKeyText(const QString &base64) {
    const QString text = base64.trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (text.size() != 24 || !decoded || decoded.decoded.size() != 16)
        return QStringLiteral("must be 24 Base64 characters that decode to 16 bytes");
    return std::nullopt;
}

// Say "not set" only where the key is absent; a file that could not be read is named with
// its cause.
QString ToolConfig::notFound(const QString &key) const {
    // One cause per source, in source order, so the user sees why each file did not supply the
    // key.
    QStringList causes;
    for (const Source &source : m_sources) {
        if (source.missing) // no file, so no key: "not set"
            causes.append(QStringLiteral("%1 is not set: %2").arg(key, source.problem));
        else if (!source.problem.isEmpty())
            causes.append(source.problem);
        else if (!source.values.contains(key))
            causes.append(QStringLiteral("%1 is not set in %2").arg(key, source.path));
        else
            causes.append(QStringLiteral("%1 is empty in %2").arg(key, source.path));
    }
    // With no sources there is no file to name.
    if (causes.isEmpty())
        causes.append(QStringLiteral("%1 is not set").arg(key));
    const QString fileToEdit =
        m_filePath.isEmpty() ? QStringLiteral("the configuration file") : m_filePath;
    return QStringLiteral("%1. Set %2 in %3 (the example %4 shows every key)")
        .arg(causes.join(QStringLiteral("; ")), key, fileToEdit, examplePath());
}

std::optional<QString> ToolConfig::keyProblem(const QString &key, const QString &base64,
                                              const QString &sourcePath) const {
    if (base64.isEmpty())
        return notFound(key);
    if (const auto problem = checkKeyText(base64)) {
        // Names the file that gave the value, else the file to edit, else the configuration in
        // general.
        const QString where = !sourcePath.isEmpty()  ? sourcePath
                              : m_filePath.isEmpty() ? QStringLiteral("the configuration")
                                                     : m_filePath;
        return QStringLiteral("%1 in %2 %3").arg(key, where, *problem);
    }
    return std::nullopt;
}

QByteArray ToolConfig::decode16(const QString &key, const QString &base64,
                                const QString &sourcePath) const {
    if (const auto problem = keyProblem(key, base64, sourcePath))
        throw ConfigError(problem->toStdString());
    // Decoded only after the check has passed, so the result is exactly 16 bytes.
    return QByteArray::fromBase64(base64.trimmed().toLatin1());
}

void ToolConfig::writeDeviceKey(const QString &givenPath, const QString &keyBase64,
                                const QString &ivBase64) {
    // A file kept elsewhere and linked here is written where it is; the link stays.
    const QFileInfo given(givenPath);
    // A link's target is written, so the rename in writePrivately replaces the target and not the
    // link.
    const QString path = given.isSymLink() ? given.symLinkTarget() : givenPath;
    // Both texts are checked before the file is touched.
    if (checkKeyText(keyBase64) || checkKeyText(ivBase64))
        throw ConfigError(QStringLiteral("the key and vector must be 24 Base64 characters each "
                                         "that decode to 16 bytes; nothing was written to %1")
                              .arg(path)
                              .toStdString());
    QByteArray old;
    bool missing = false;
    {
        const QSettings existing(path, QSettings::IniFormat);
        const QString problem = problemOf(path, existing.status(), &missing);
        // A missing file is allowed and will be created; any other problem stops before writing.
        if (!problem.isEmpty() && !missing)
            throw ConfigError(
                (problem + QStringLiteral("; nothing was written to it")).toStdString());
    }
    if (!missing) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ConfigError(QStringLiteral("the configuration file %1 cannot be read: %2")
                                  .arg(path, file.errorString())
                                  .toStdString());
        old = file.readAll();
    }
    // A missing file gives no lines, so withValue appends "[device]" and aes_key, then adds aes_iv
    // after it.
    QStringList lines = iniLines(old);
    lines =
        withValue(lines, QStringLiteral("device"), QStringLiteral("aes_key"), keyBase64.trimmed());
    lines =
        withValue(lines, QStringLiteral("device"), QStringLiteral("aes_iv"), ivBase64.trimmed());
    // Lines are joined with LF and end with a final newline.
    writePrivately(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());

    // What was written reads back as written, or the file holds something that hides it.
    const ToolConfig check = fromFile(path);
    // Compares with the trimmed texts, because fromSources stores the values trimmed.
    if (check.m_aesKey != keyBase64.trimmed() || check.m_aesIv != ivBase64.trimmed())
        throw ConfigError(QStringLiteral("the key and vector were written to %1 but do not read "
                                         "back from it; check the file's [device] group")
                              .arg(path)
                              .toStdString());
}
