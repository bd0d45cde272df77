/*
 * Tests for ToolConfig, which reads the tool's INI settings from a single file through fromFile()
 * or from a user file and a system-wide file through load(), and which writes the device key with
 * writeDeviceKey(). Most tests write a temporary INI file, build a ToolConfig from it and compare
 * what the accessors return, or what the thrown ConfigError says, against expectations. The
 * helpers in the anonymous namespace write files, redirect the QSettings user and system scopes
 * into a temporary folder, read file modes and capture error text. Tests that remove permissions
 * give them back before their QTemporaryDir is destroyed, so the folder can still be deleted.
 */
#include "base/config.h"
#include "base/errors.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// QtTest runs each private slot in declaration order, and feeds every slot named X the rows added
// by X_data before it.
class TestConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryKey();
    void aesProblemsNameFileAndKey_data();
    void aesProblemsNameFileAndKey();
    // Declared before the tests that use TwoFiles, so it runs before QSettings::setPath redirects
    // the user scope; if it ran after them, load() would look in their folders instead of under
    // $XDG_CONFIG_HOME.
    void userFileFromXdgConfigHome();
    void unreadableFileSaysWhy_data();
    void unreadableFileSaysWhy();
    void causeIsNamedNotNotSet_data();
    void causeIsNamedNotNotSet();
    void emptyValueNeverHidesTheOtherFile_data();
    void emptyValueNeverHidesTheOtherFile();
    void malformedKeyIsNeverEchoed();
    void keyText_data();
    void keyText();
    void writeDeviceKeyKeepsTheRestAndIsPrivate_data();
    void writeDeviceKeyKeepsTheRestAndIsPrivate();
    void writeDeviceKeyRefusesWhatItCannotRead();
    void sizesAndTimeouts_data();
    void sizesAndTimeouts();
    void apPassphrase_data();
    void apPassphrase();
};

namespace {

// Writes `text` to configuration-tool.ini inside `dir` and returns the path, which callers pass to
// fromFile() or writeDeviceKey().
QString writeIni(const QTemporaryDir &dir, const QByteArray &text) {
    const QString path = dir.filePath(QStringLiteral("configuration-tool.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// Two different well-formed 24-character Base64 values; some rows swap them so a wrong choice
// between key and vector, or between files, fails the comparison.
const QByteArray kKey = "AAECAwQFBgcICQoLDA0ODw==";
const QByteArray kIv = "8ODQwLCgkIBwYFBAMCAQAA==";

// An effective user id of 0 ignores file and folder permission bits, so the permission tests
// cannot take effect and are skipped.
bool runsAsRoot() {
    return ::geteuid() == 0;
}

// Returns an empty array when the file cannot be opened, so a comparison against expected bytes
// fails instead of crashing.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's and the system-wide file in folders of `dir`, as load() finds them.
struct TwoFiles {
    // The two ToolConfig paths are read only after both setPath calls, so they lie under `dir`'s
    // "user" and "system" folders rather than the real ones.
    explicit TwoFiles(const QTemporaryDir &dir) {
        // The toolkit reads $XDG_CONFIG_HOME once per process; its paths can be set any time.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("user")));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           dir.filePath(QStringLiteral("system")));
        user = ToolConfig::userFilePath();
        system = ToolConfig::systemFilePath();
    }
    // Creates the missing parent folders first; returns true only if the file opened and every
    // byte of `text` was written.
    static bool write(const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    QString user;
    QString system;
};

// Masks st_mode with 07777 so only the permission, setuid, setgid and sticky bits remain, for
// example 0600 for a private file; returns 0 when stat fails.
unsigned modeOf(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Calls aesIv() for a key ending in "iv" and aesKey() otherwise, and returns the ConfigError text,
// or an empty string when the accessor throws nothing.
QString aesMessage(const ToolConfig &config, const QString &key) {
    try {
        if (key.endsWith(QLatin1String("iv")))
            config.aesIv();
        else
            config.aesKey();
    } catch (const ConfigError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// The accessors return decoded bytes, compared here in hex; the release URL loses its trailing
// slash, while the port of the dashboard URL is kept.
void TestConfig::readsEveryKey() {
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[device]\n"
                                       "aes_key=AAECAwQFBgcICQoLDA0ODw==\n"
                                       "aes_iv=8ODQwLCgkIBwYFBAMCAQAA==\n"
                                       "[services]\n"
                                       "release_base_url=https://releases.example.test/\n"
                                       "support_base_url=https://support.example.test\n"
                                       "dashboard_base_url=https://dash.example.test:8443\n"
                                       "[analytics]\n"
                                       "url=https://collector.example.test\n"
                                       "token=0123456789abcdef0123456789abcdef\n");
    const ToolConfig config = ToolConfig::fromFile(path);
    QCOMPARE(config.aesKey().toHex(), QByteArray("009e604a6e419cd6a010ed980eea3d8a"));
    QCOMPARE(config.aesIv().toHex(), QByteArray("f0e0d0c0b0a090807060504030201000"));
    QCOMPARE(config.releaseBaseUrl(), QStringLiteral("https://releases.example.test"));
    QCOMPARE(config.supportBaseUrl(), QStringLiteral("https://support.example.test"));
    QCOMPARE(config.dashboardBaseUrl(), QStringLiteral("https://dash.example.test:8443"));
    QCOMPARE(config.analyticsUrl(), QStringLiteral("https://collector.example.test"));
    QCOMPARE(config.analyticsToken(), QStringLiteral("0123456789abcdef0123456789abcdef"));
}

// Each row names the setting the error must mention; in the last row the key is valid, so only the
// vector lookup fails.
void TestConfig::aesProblemsNameFileAndKey_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::newRow("no file content") << QByteArray() << QStringLiteral("device/aes_key");
    QTest::newRow("key not Base64") << QByteArray("[device]\naes_key=not*base64*at*all*here!!\n")
                                    << QStringLiteral("device/aes_key");
    QTest::newRow("key of 8 bytes")
        << QByteArray("[device]\naes_key=AAECAwQFBgc=\n") << QStringLiteral("device/aes_key");
    QTest::newRow("vector missing") << QByteArray("[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n")
                                    << QStringLiteral("device/aes_iv");
}

void TestConfig::aesProblemsNameFileAndKey() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QTemporaryDir dir;
    const QString path = writeIni(dir, ini);
    const ToolConfig config = ToolConfig::fromFile(path);
    // The key is read first, so a bad key throws before aesIv() is reached; a valid key lets the
    // vector's error come through instead.
    try {
        config.aesKey();
        config.aesIv();
        QFAIL("a missing or malformed AES setting was accepted");
    } catch (const ConfigError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(key) && message.contains(path), qPrintable(message));
    }
}

void TestConfig::userFileFromXdgConfigHome() {
    QTemporaryDir dir;
    // Places the file where load() is expected to find the user file under $XDG_CONFIG_HOME.
    QDir(dir.path()).mkpath(QStringLiteral("norvessa"));
    QFile file(dir.filePath(QStringLiteral("norvessa/configuration-tool.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[services]\nsupport_base_url=https://support.example.test\n");
    file.close();
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const ToolConfig config = ToolConfig::load();
    QCOMPARE(config.supportBaseUrl(), QStringLiteral("https://support.example.test"));
    // Canonical paths are compared so that symbolic links in the temporary folder's path do not
    // make equal files look different.
    QCOMPARE(QFileInfo(config.filePath()).canonicalFilePath(),
             QFileInfo(file.fileName()).canonicalFilePath());
}

// Each row pairs one way of breaking the file with the phrase fileProblem() and the key error must
// both contain.
void TestConfig::unreadableFileSaysWhy_data() {
    QTest::addColumn<QString>("kind"); // how the file is broken
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("directory") << "directory"
                               << "is a directory";
    QTest::newRow("unreadable") << "unreadable"
                                << "cannot be read";
    QTest::newRow("folder not searchable") << "folder"
                                           << "permission denied on the folder";
    QTest::newRow("binary") << "binary"
                            << "is not a text file";
    QTest::newRow("not UTF-8") << "latin1"
                               << "is not a text file";
}

void TestConfig::unreadableFileSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The "missing" row keeps this path and creates nothing there.
    QString path = dir.filePath(QStringLiteral("configuration-tool.ini"));
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("configuration-tool.ini")));
    } else if (kind == "unreadable") {
        path = writeIni(dir, "[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n");
        // Only the owner's write bit remains, so the owner can no longer open the file for
        // reading.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("running with the right to read any file");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        path = locked + QStringLiteral("/configuration-tool.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n");
        file.close();
        // Removing the owner's search bit from the folder makes the file inside unreachable even
        // though it exists; if it is still visible, the search bit is restored before skipping so
        // the temporary folder can be removed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (QFileInfo::exists(path)) {
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            QSKIP("running with the right to search any folder");
        }
    } else if (kind == "binary") {
        // The length is given explicitly because the literal contains NUL bytes, which would end a
        // plain C string early.
        path = writeIni(dir, QByteArray("\x7f"
                                        "ELF\x02\x01\x01\0\0\0[device]\n",
                                        18));
    } else if (kind == "latin1") {
        // The single high byte followed by a newline is not valid UTF-8, which the row expects to
        // be reported as not a text file.
        path = writeIni(dir, "[device]\ncomment=caf\xe9\n");
    }
    const ToolConfig config = ToolConfig::fromFile(path);
    QVERIFY(config.fileProblem().contains(expected));
    try {
        config.aesKey();
        QFAIL("a key was read from a file that cannot be read");
    } catch (const ConfigError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(QStringLiteral("device/aes_key")) && message.contains(path) &&
                     message.contains(expected),
                 qPrintable(message));
        // "Not set" only where there is no file to hold the key; otherwise the file's trouble.
        QVERIFY2(message.contains(QStringLiteral("is not set")) == (kind == "missing"),
                 qPrintable(message));
    }
    if (kind == "folder") // let the temporary folder go
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner |
                                                                          QFileDevice::ExeOwner);
    // A file that reads well has no problem to tell.
    QTemporaryDir other;
    // A file holding only a group header is enough for fileProblem() to be empty.
    QVERIFY(ToolConfig::fromFile(writeIni(other, "[device]\n")).fileProblem().isEmpty());
}

void TestConfig::causeIsNamedNotNotSet_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("neverSays");

    // Each row gives the phrases the key error must contain and those it must never contain, so a
    // file that cannot be reached is never mistaken for an unset or absent key.
    QTest::newRow("folder not searchable")
        << "locked" << QStringList{"cannot be read: permission denied on the folder"}
        << QStringList{"does not exist", "not set"};
    QTest::newRow("key absent from both") << "absent" << QStringList{"device/aes_key is not set in"}
                                          << QStringList{"does not exist", "is empty"};
    QTest::newRow("key empty in both")
        << "empty" << QStringList{"device/aes_key is empty in"} << QStringList{"not set in"};
    QTest::newRow("no user file, empty in the system's")
        << "fresh" << QStringList{"does not exist", "device/aes_key is empty in"}
        << QStringList{"not set in"};
}

void TestConfig::causeIsNamedNotNotSet() {
    QFETCH(QString, situation);
    QFETCH(QStringList, says);
    QFETCH(QStringList, neverSays);
    QTemporaryDir dir;
    const TwoFiles files(dir);
    // The keys are present with empty values, which must be reported as "is empty" rather than
    // "not set".
    const QByteArray empty = "[device]\naes_key=\naes_iv=\n";
    const QByteArray absent = "[services]\nsupport_base_url=https://support.example.test\n";
    QString lockedFolder;
    // The search right is given back before the temporary folder goes.
    const auto unlock = qScopeGuard([&] {
        if (!lockedFolder.isEmpty())
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
    });
    if (situation == "locked") {
        QVERIFY(TwoFiles::write(files.user, "[device]\naes_key=" + kKey + "\n"));
        QVERIFY(TwoFiles::write(files.system, empty));
        // lockedFolder is set before the root check, so the guard still restores the search bit
        // when QSKIP returns early.
        lockedFolder = QFileInfo(files.user).absolutePath();
        QVERIFY(
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (runsAsRoot())
            QSKIP("running with the right to enter any folder");
    } else if (situation == "absent") {
        QVERIFY(TwoFiles::write(files.user, absent) && TwoFiles::write(files.system, absent));
    } else if (situation == "empty") {
        QVERIFY(TwoFiles::write(files.user, empty) && TwoFiles::write(files.system, empty));
    } else {
        // The "fresh" row writes only the system file, so the message must report both the missing
        // user file and the empty key in the system file.
        QVERIFY(TwoFiles::write(files.system, empty));
    }
    const QString message = aesMessage(ToolConfig::load(), QStringLiteral("device/aes_key"));
    for (const QString &text : says)
        QVERIFY2(message.contains(text), qPrintable(message));
    for (const QString &text : neverSays)
        QVERIFY2(!message.contains(text), qPrintable(message));
    if (situation == "locked")
        QVERIFY2(message.contains(QStringLiteral("on the folder ") + lockedFolder),
                 qPrintable(message));
    // The file to edit is the user's, with the example beside it.
    QVERIFY2(message.contains(QStringLiteral("Set device/aes_key in ") + files.user),
             qPrintable(message));
    QVERIFY2(message.contains(ToolConfig::examplePath()), qPrintable(message));
}

// Each row states which file the key must come from and the support URL that load() must return.
void TestConfig::emptyValueNeverHidesTheOtherFile_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QString>("keyFrom"); // "user" or "system"
    QTest::addColumn<QString>("supportUrl");

    // An empty value in the user file must not hide the value set in the system file.
    QTest::newRow("empty in the user's file, set in the system's")
        << QByteArray("[device]\naes_key=\naes_iv=\n[services]\nsupport_base_url=\n")
        << QByteArray("[device]\naes_key=" + kKey + "\naes_iv=" + kIv +
                      "\n[services]\nsupport_base_url=https://system.example.test\n")
        << "system"
        << "https://system.example.test";
    // The user file has no services group and the system file's URL is empty, so the URL comes
    // back empty.
    QTest::newRow("set in the user's file, empty in the system's (shipped)")
        << QByteArray("[device]\naes_key=" + kKey + "\naes_iv=" + kIv + "\n")
        << QByteArray("[device]\naes_key=\naes_iv=\n[services]\nsupport_base_url=\n") << "user"
        << "";
    // The system file swaps key and vector, so the comparisons fail if its values win over the
    // user's.
    QTest::newRow("set in both: the user's wins")
        << QByteArray("[device]\naes_key=" + kKey + "\naes_iv=" + kIv +
                      "\n[services]\nsupport_base_url=https://user.example.test\n")
        << QByteArray("[device]\naes_key=" + kIv + "\naes_iv=" + kKey +
                      "\n[services]\nsupport_base_url=https://system.example.test\n")
        << "user"
        << "https://user.example.test";
}

void TestConfig::emptyValueNeverHidesTheOtherFile() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system);
    QFETCH(QString, keyFrom);
    QFETCH(QString, supportUrl);
    QTemporaryDir dir;
    const TwoFiles files(dir);
    QVERIFY(TwoFiles::write(files.user, user) && TwoFiles::write(files.system, system));
    const ToolConfig config = ToolConfig::load();
    QCOMPARE(config.aesKey(), QByteArray::fromBase64(kKey));
    QCOMPARE(config.aesIv(), QByteArray::fromBase64(kIv));
    // deviceKeyFile() names the file that supplied the key, while filePath() below stays the
    // user's file in every row.
    QCOMPARE(config.deviceKeyFile(), keyFrom == "user" ? files.user : files.system);
    QVERIFY(!config.deviceKeyProblem());
    QCOMPARE(config.supportBaseUrl(), supportUrl);
    QCOMPARE(config.filePath(), files.user);
}

void TestConfig::malformedKeyIsNeverEchoed() {
    QTemporaryDir dir;
    // Too short to be a valid key, so it must be reported as malformed without its text appearing
    // in the message.
    const QByteArray secret = "c2HycaC0JOkbmZ5kBp1zsKYdev"; // 26 characters: not a key
    const QString path = writeIni(dir, "[device]\naes_key=" + secret + "\naes_iv=" + kIv + "\n");
    const ToolConfig config = ToolConfig::fromFile(path);
    const std::optional<QString> problem = config.deviceKeyProblem();
    QVERIFY(problem);
    QVERIFY2(problem->contains(QStringLiteral("device/aes_key in ") + path), qPrintable(*problem));
    QVERIFY(problem->contains(QStringLiteral("24 Base64 characters")));
    // The message must not contain even the value's first 8 characters.
    QVERIFY2(!problem->contains(QString::fromLatin1(secret.left(8))), qPrintable(*problem));
}

// A 16-byte key takes 24 Base64 characters: 15 bytes fill 5 groups of 4 and the last byte needs a
// sixth group padded with "==". 17 and 18 bytes also fit in 24 characters, so the length alone
// cannot prove 16 bytes.
void TestConfig::keyText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("16 bytes") << QString::fromLatin1(kKey) << true;
    QTest::newRow("blanks around")
        << QStringLiteral("  %1\t").arg(QString::fromLatin1(kIv)) << true;
    QTest::newRow("17 bytes in 24 characters") << "AAECAwQFBgcICQoLDA0ODxA=" << false;
    QTest::newRow("18 bytes in 24 characters") << "AAECAwQFBgcICQoLDA0ODxAR" << false;
    QTest::newRow("23 characters") << "AAECAwQFBgcICQoLDA0ODw=" << false;
    QTest::newRow("URL-safe alphabet") << "AAECAwQFBgcICQoLDA0OD-_=" << false;
    QTest::newRow("blank inside") << "AAECAwQFBgcI CQoLDA0ODw==" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConfig::keyText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // checkKeyText() returns a problem text for invalid input, so an empty optional means the text
    // was accepted.
    QCOMPARE(!ToolConfig::checkKeyText(text).has_value(), valid);
}

void TestConfig::writeDeviceKeyKeepsTheRestAndIsPrivate_data() {
    // A null array, unlike an empty one, marks the row where neither the file nor its folder
    // exists before the write.
    QTest::addColumn<QByteArray>("before"); // null: no file, no folder
    QTest::addColumn<QStringList>("kept");  // lines still there after

    QTest::newRow("no file, no folder") << QByteArray() << QStringList();
    QTest::newRow("the shipped template, keys empty")
        << QByteArray("; comment on top\n[device]\n; where the values come from\naes_key=\n"
                      "aes_iv=\n\n[services]\nrelease_base_url=https://r.example.test\n")
        << QStringList{"; comment on top", "; where the values come from", "[services]",
                       "release_base_url=https://r.example.test"};
    // CRLF line ends, a duplicate aes_key and a foreign key in the device group; after the write
    // each AES key must appear once and the other key must survive.
    QTest::newRow("old values, a third key, a duplicate")
        << QByteArray("[device]\r\naes_key=" + kIv + "\r\nother=1\r\naes_key=" + kIv +
                      "\r\naes_iv=" + kKey + "\r\n[analytics]\r\ntoken=abc\r\n")
        << QStringList{"other=1", "[analytics]", "token=abc"};
    QTest::newRow("no device group") << QByteArray("[analytics]\nurl=https://a.example.test\n")
                                     << QStringList{"[analytics]", "url=https://a.example.test"};
}

void TestConfig::writeDeviceKeyKeepsTheRestAndIsPrivate() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("norvessa/configuration-tool.ini"));
    if (!before.isNull()) {
        QVERIFY(TwoFiles::write(path, before));
        // Starts from 0644 so the test sees writeDeviceKey() narrow the mode to 0600.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    // The key carries a trailing blank, which must be trimmed before it is stored.
    ToolConfig::writeDeviceKey(path, QString::fromLatin1(kKey) + QLatin1Char(' '),
                               QString::fromLatin1(kIv));

    const ToolConfig config = ToolConfig::fromFile(path);
    QCOMPARE(config.aesKey(), QByteArray::fromBase64(kKey));
    QCOMPARE(config.aesIv(), QByteArray::fromBase64(kIv));
    QCOMPARE(modeOf(path), 0600u);
    if (before.isNull())
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700u);
    const QString after = QString::fromUtf8(readAll(path));
    // Splitting on '\n' alone means lines from the CRLF row match only if they are written back
    // without '\r'.
    const QStringList lines = after.split(QLatin1Char('\n'));
    for (const QString &line : kept)
        QVERIFY2(lines.contains(line), qPrintable(after));
    QCOMPARE(after.count(QStringLiteral("aes_key=")), 1);
    QCOMPARE(after.count(QStringLiteral("aes_iv=")), 1);
    QCOMPARE(after.count(QStringLiteral("[device]")), 1);
    // Nothing is left beside the file.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{"configuration-tool.ini"});
}

void TestConfig::writeDeviceKeyRefusesWhatItCannotRead() {
    QTemporaryDir dir;
    const QByteArray binary("\x7f"
                            "ELF\x02\x01\x01\0\0\0[device]\n",
                            18);
    const QString path = writeIni(dir, binary);
    QVERIFY_THROWS_EXCEPTION(
        ConfigError,
        ToolConfig::writeDeviceKey(path, QString::fromLatin1(kKey), QString::fromLatin1(kIv)));
    // The file that could not be read is left unchanged byte for byte.
    QCOMPARE(readAll(path), binary);
    // A malformed value is never written.
    const QString fresh = dir.filePath(QStringLiteral("fresh.ini"));
    // The malformed key is rejected before anything is written, so no file is created at the new
    // path.
    QVERIFY_THROWS_EXCEPTION(ConfigError, ToolConfig::writeDeviceKey(fresh, QStringLiteral("short"),
                                                                     QString::fromLatin1(kIv)));
    QVERIFY(!QFileInfo::exists(fresh));
}

void TestConfig::sizesAndTimeouts_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("maxFileMib");
    // A -1 row expects no device timeout and the default Timing for all three device fields.
    QTest::addColumn<int>("timeoutMs"); // -1: the product's figures
    // Without the setting the log size limit is 1024 MiB.
    QTest::newRow("absent") << QByteArray("[device]\n") << qint64(1024) << -1;
    QTest::newRow("given") << QByteArray("[device]\ntimeout_ms=300\n[logger]\nmax_file_mib=5\n")
                           << qint64(5) << 300;
    QTest::newRow("spaces around")
        << QByteArray("[device]\ntimeout_ms= 250 \n[logger]\nmax_file_mib= 7\n") << qint64(7)
        << 250;
    QTest::newRow("empty") << QByteArray("[device]\ntimeout_ms=\n[logger]\nmax_file_mib=\n")
                           << qint64(1024) << -1;
    QTest::newRow("zero") << QByteArray("[device]\ntimeout_ms=0\n[logger]\nmax_file_mib=0\n")
                          << qint64(1024) << -1;
    QTest::newRow("negative") << QByteArray("[device]\ntimeout_ms=-5\n[logger]\nmax_file_mib=-1\n")
                              << qint64(1024) << -1;
    QTest::newRow("not whole numbers")
        << QByteArray("[device]\ntimeout_ms=1.5\n[logger]\nmax_file_mib=lots\n") << qint64(1024)
        << -1;
    // Values that are out of range fall back to the defaults; 3600001 ms is rejected while 300 ms
    // is accepted.
    QTest::newRow("beyond the range")
        << QByteArray("[device]\ntimeout_ms=3600001\n[logger]\nmax_file_mib=99999999999\n")
        << qint64(1024) << -1;
}

void TestConfig::sizesAndTimeouts() {
    QFETCH(QByteArray, ini);
    QFETCH(qint64, maxFileMib);
    QFETCH(int, timeoutMs);
    QTemporaryDir dir;
    const ToolConfig config = ToolConfig::fromFile(writeIni(dir, ini));
    QCOMPARE(config.loggerMaxFileMib(), maxFileMib);
    // A default-constructed Timing serves as the baseline; a valid timeout replaces only the
    // connect, send and receive times.
    const Timing base;
    Timing expected = base;
    if (timeoutMs >= 0) {
        QCOMPARE(config.deviceTimeout(), std::optional(std::chrono::milliseconds(timeoutMs)));
        expected.deviceConnect = expected.deviceSend = expected.deviceReceive =
            std::chrono::milliseconds(timeoutMs);
    } else {
        QVERIFY(!config.deviceTimeout());
    }
    const Timing timing = config.timing();
    QCOMPARE(timing.deviceConnect, expected.deviceConnect);
    QCOMPARE(timing.deviceSend, expected.deviceSend);
    QCOMPARE(timing.deviceReceive, expected.deviceReceive);
    // Nothing else moves.
    QCOMPARE(timing.logPoll, base.logPoll);
    QCOMPARE(timing.storeBusy, base.storeBusy);
}

// Creates main(), which runs every private slot without a GUI application; the slots defined after
// it are still compiled into the class, so they run too.
QTEST_GUILESS_MAIN(TestConfig)
void TestConfig::apPassphrase_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("passphrase");
    // The "absent" row inserts nothing, since an empty array adds no line to the file.
    QTest::newRow("absent") << QByteArray() << QString();
    QTest::newRow("empty") << QByteArray("ap_passphrase=\n") << QString();
    QTest::newRow("plain") << QByteArray("ap_passphrase=Lobby 2 AQ\n")
                           << QStringLiteral("Lobby 2 AQ");
    // The quotes keep the leading and trailing blanks and the ;, # and , signs as part of the
    // value.
    QTest::newRow("quoted with comment signs and blanks")
        << QByteArray("ap_passphrase=\"  a;b#c,d  \"\n") << QStringLiteral("  a;b#c,d  ");
    // UTF-8 bytes in the file must come back as the same non-ASCII characters.
    QTest::newRow("not ASCII") << QByteArray("ap_passphrase=P\xc3\xa4ssw\xc3\xb6rd\n")
                               << QStringLiteral("P\u00e4ssw\u00f6rd");
}

void TestConfig::apPassphrase() {
    QFETCH(QByteArray, line);
    QFETCH(QString, passphrase);
    QTemporaryDir dir;
    // The passphrase line sits between aes_key and aes_iv, so any parsing trouble it causes would
    // show up in the vector that follows it.
    const QString path = writeIni(dir, "[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n" + line +
                                           "aes_iv=8ODQwLCgkIBwYFBAMCAQAA==\n");
    const ToolConfig config = ToolConfig::fromFile(path);
    QCOMPARE(config.apPassphrase(), passphrase);
    // The key around it is read as before.
    QCOMPARE(config.aesIv().toHex(), QByteArray("f0e0d0c0b0a090807060504030201000"));
}

#include "tst_config.moc"
