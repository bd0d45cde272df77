#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The manual pages against what the programs say of themselves: every option that --help
// prints, and every exit status it lists, is documented, so an option added later cannot be
// forgotten there.
class TestManPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyOptionDocumented_data();
    void everyOptionDocumented();
};

namespace {

// The text of a manual page as a reader sees it, near enough: escapes of the minus sign and of
// font changes removed.
QString plainManText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    text.remove(font);
    return text;
}

// The options --help names: "--name", and the short "-h".
QStringList optionsIn(const QString &help) {
    QStringList options;
    static const QRegularExpression option(
        QStringLiteral("(?<![\\w-])(--[a-z][a-z0-9-]*|-[a-z])(?![\\w-])"));
    for (auto match = option.globalMatch(help); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!options.contains(name))
            options.append(name);
    }
    return options;
}

// The statuses listed under "Exit statuses:", each a line "  N  meaning".
QStringList statusesIn(const QString &help) {
    QStringList statuses;
    const qsizetype start = help.indexOf(QStringLiteral("Exit statuses:"));
    if (start < 0)
        return statuses;
    static const QRegularExpression status(QStringLiteral("^\\s+(\\d+)\\s+\\S"),
                                           QRegularExpression::MultilineOption);
    for (auto match = status.globalMatch(help.mid(start)); match.hasNext();)
        statuses.append(match.next().captured(1));
    return statuses;
}

} // namespace

void TestManPages::everyOptionDocumented_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    const QString man = qEnvironmentVariable("NCT_SOURCE_DIR") + QStringLiteral("/resources/man/");
    QTest::newRow("tool") << qEnvironmentVariable("NCT_APP")
                          << man + QStringLiteral("Norvessa_Enterprise_Configuration.1.in");
    QTest::newRow("simulator") << qEnvironmentVariable("NCT_MONITOR_SIM")
                               << man + QStringLiteral("norvessa-monitor-sim.1.in");
}

void TestManPages::everyOptionDocumented() {
    QFETCH(QString, program);
    QFETCH(QString, page);
    const QString text = plainManText(page);
    QVERIFY2(!text.isEmpty(), qPrintable(page));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());

    const QStringList options = optionsIn(help);
    QVERIFY2(options.contains(QStringLiteral("--help")), qPrintable(help));
    for (const QString &option : options) {
        // Documented as an option or named in the running text, as a word of its own.
        const QRegularExpression documented(
            QStringLiteral("(?<![\\w-])%1(?![\\w-])").arg(QRegularExpression::escape(option)));
        QVERIFY2(text.contains(documented), qPrintable(option + QStringLiteral(" in ") + page));
    }
    // Every status --help lists has its entry under EXIT STATUS.
    const qsizetype exitSection = text.indexOf(QStringLiteral(".SH EXIT STATUS"));
    QVERIFY(exitSection >= 0);
    const QString exitText =
        text.mid(exitSection, text.indexOf(QStringLiteral(".SH "), exitSection + 4) - exitSection);
    for (const QString &status : statusesIn(help)) {
        QVERIFY2(
            exitText.contains(QStringLiteral("\n.B ") + status + QLatin1Char('\n')),
            qPrintable(QStringLiteral("exit status ") + status + QStringLiteral(" in ") + page));
    }
}

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
