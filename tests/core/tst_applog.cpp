#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

#include "TestUtils.h"
#include "core/AppLog.h"
#include "core/Settings.h"

namespace {

// The time stamp that starts each entry: local time, ISO form, milliseconds.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "),
                                QRegularExpression::MultilineOption);

// The file's entries without their time stamps; empty when an entry does not start with one.
QByteArray withoutStamps(const QByteArray& written)
{
    QByteArray out;
    for (const QByteArray& line : written.split('\n')) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch stamp = kStamp.match(QString::fromLatin1(line));
        if (!stamp.hasMatch())
            return QByteArray();
        out += line.mid(stamp.capturedLength()) + '\n';
    }
    return out;
}

// One letter per entry, in the order the file holds them.
QString entryLetters(const QString& path)
{
    QString letters;
    for (const QByteArray& line : withoutStamps(TestUtils::readFile(path)).split('\n'))
        if (!line.isEmpty())
            letters.append(QLatin1Char(line.at(0)));
    return letters;
}

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void redactToken_data();
    void redactToken();
    void redactLaunchArgument_data();
    void redactLaunchArgument();
    void appendsToConfiguredFile_data();
    void appendsToConfiguredFile();
    void rotatesPastTheSizeLimit_data();
    void rotatesPastTheSizeLimit();
    void unwritablePathIsIgnored();
};

void TestAppLog::redactToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("common query") << "userType=1&uid=u9&v=5.1.0&f=windows&t=17&token=secret&s=abc"
                                  << "userType=1&uid=u9&v=5.1.0&f=windows&t=17&token=***&s=abc";
    QTest::newRow("token first") << "token=secret&x=1"
                                 << "token=***&x=1";
    QTest::newRow("token last") << "a=1&token=secret"
                                << "a=1&token=***";
    QTest::newRow("in a url") << "http://h/p?taskId=1&token=s3&s=9"
                              << "http://h/p?taskId=1&token=***&s=9";
    QTest::newRow("upload token key is not the token") << "uploadToken=keep&token=x"
                                                       << "uploadToken=keep&token=***";
    QTest::newRow("empty token") << "a=1&token=&s=2"
                                 << "a=1&token=***&s=2";
    QTest::newRow("lone surrogate before the token")
        << QString(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("&token=secret&s=1"))
        << QString(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("&token=***&s=1"));
    QTest::newRow("no token") << "a=1&b=2"
                              << "a=1&b=2";
}

void TestAppLog::redactToken()
{
    QFETCH(QString, text);
    QTEST(AppLog::redactToken(text), "expected");
}

void TestAppLog::redactLaunchArgument_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QByteArray("x//T1_tok_u9_Title/") << QString("x//T1_***_u9_Title/");
    QTest::newRow("token equal to another piece") << QByteArray("x//T1_u9_u9_Title/") << QString("x//T1_***_u9_Title/");
    QTest::newRow("percent-encoded") << QByteArray("x%2F%2FT1%5Fsecret%5Fu9%5FTitle") << QString("x//T1_***_u9_Title");
    QTest::newRow("short argument still redacted") << QByteArray("x//T1_secret") << QString("x//T1_***");
    QTest::newRow("NUL escape is not decoded into the line")
        << QByteArray("x//T1_tok_u9_My%00Title") << QString("x//T1_***_u9_My%00Title");
    QTest::newRow("decoded line end is written escaped")
        << QByteArray("x//T1_tok_u9_A%0AB%09") << QString("x//T1_***_u9_A%0AB%09");
    QTest::newRow("no underscore") << QByteArray("hello") << QString("hello");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("percent-encoded Chinese title is text")
        << QByteArray("x%2F%2FT1%5Ftok%5Fu9%5F%E6%95%B0%E5%AD%A6") << QStringLiteral("x//T1_***_u9_数学");
}

void TestAppLog::redactLaunchArgument()
{
    QFETCH(QByteArray, argument);
    const QString redacted = AppLog::redactLaunchArgument(argument);
    QTEST(redacted, "expected");
}

void TestAppLog::appendsToConfiguredFile_data()
{
    QTest::addColumn<QByteArray>("codec");
    // The run's token (AppLog::setToken), empty for none.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("each entry one line") << QByteArray("UTF-8") << QString() << QStringList{"first", "second\n"}
                                         << QByteArray("first\nsecond\n");
    QTest::newRow("a request and its indented body on the entry's line")
        << QByteArray("UTF-8") << QString() << QStringList{"POST /analyse\r\n{\n    \"code\": 0\n}\n", "next"}
        << QByteArray("POST /analyse | { | \"code\": 0 | }\nnext\n");
    QTest::newRow("Chinese text on a Chinese Windows")
        << QByteArray("GBK") << QString()
        << QStringList{QStringLiteral("上传失败: ") + QStringLiteral("image/T1/{1}.jpg")}
        << QByteArray("\xc9\xcf\xb4\xab\xca\xa7\xb0\xdc: image/T1/{1}.jpg\n");
    QTest::newRow("Chinese text in UTF-8") << QByteArray("UTF-8") << QString() << QStringList{QStringLiteral("上传")}
                                           << QByteArray("\xe4\xb8\x8a\xe4\xbc\xa0\n");
    // Whoever writes the entry: the log itself hides the secrets.
    QTest::newRow("secrets hidden in every entry")
        << QByteArray("UTF-8") << QStringLiteral("Secret+Token/42")
        << QStringList{"settings: api_host=http://admin:S3cret@Pw@school.example:8080/api (system settings)",
                       "GET http://h/p?taskId=1&token=Secret%2BToken%2F42&s=9",
                       "reply {\"teacher\":\"Secret+Token/42\"}", "https://user@store.example/up keeps its user",
                       "ftp://a:b@c and http://d:e@f/g"}
        << QByteArray("settings: api_host=http://admin:***@school.example:8080/api (system settings)\n"
                      "GET http://h/p?taskId=1&token=***&s=9\n"
                      "reply {\"teacher\":\"***\"}\nhttps://user@store.example/up keeps its user\n"
                      "ftp://a:***@c and http://d:***@f/g\n");
}

void TestAppLog::appendsToConfiguredFile()
{
    QFETCH(QByteArray, codec);
    QFETCH(QString, token);
    QFETCH(QStringList, entries);

    ScopedWorkingDirectory work;
    QVERIFY(work.isValid());
    const QString path = work.filePath("logs/sub/log.txt");
    qputenv("AMBREL_LOG_FILE", path.toLocal8Bit());
    Settings::reload();
    AppLog::setToken(token);
    QTextCodec* const local = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    for (const QString& entry : entries)
        AppLog::write(entry);
    QTextCodec::setCodecForLocale(local);
    AppLog::setToken(QString());
    QTEST(withoutStamps(TestUtils::readFile(path)), "expected");
}

void TestAppLog::rotatesPastTheSizeLimit_data()
{
    QTest::addColumn<int>("entries");
    // The letters of the entries in the log, then in its old files ".1", ".2", ".3".
    QTest::addColumn<QStringList>("expected");
    // Three entries of a third of the limit fit; the fourth sets the file aside.
    QTest::newRow("under the limit") << 3 << QStringList{"abc", "", "", ""};
    QTest::newRow("first rotation") << 4 << QStringList{"d", "abc", "", ""};
    QTest::newRow("oldest file dropped after four rotations") << 13 << QStringList{"m", "jkl", "ghi", "def"};
}

void TestAppLog::rotatesPastTheSizeLimit()
{
    QFETCH(int, entries);
    QFETCH(QStringList, expected);

    ScopedWorkingDirectory work;
    const QString path = work.filePath("log.txt");
    qputenv("AMBREL_LOG_FILE", path.toLocal8Bit());
    Settings::reload();
    for (int i = 0; i < entries; ++i)
        AppLog::write(QString(int(AppLog::RotateBytes / 3) - 100, QChar('a' + i)));

    const QStringList files{path, path + ".1", path + ".2", path + ".3"};
    QStringList letters;
    for (const QString& file : files)
        letters << entryLetters(file);
    QCOMPARE(letters, expected);
    QVERIFY(!QFile::exists(path + ".4"));
    QVERIFY(QFileInfo(path).size() <= AppLog::RotateBytes);
}

void TestAppLog::unwritablePathIsIgnored()
{
    ScopedWorkingDirectory work;
    // A folder where the file should be: the entry is lost, nothing else happens.
    QVERIFY(QDir().mkpath(work.filePath("log.txt")));
    qputenv("AMBREL_LOG_FILE", work.filePath("log.txt").toLocal8Bit());
    Settings::reload();
    AppLog::write(QStringLiteral("lost"));
    QVERIFY(QFileInfo(work.filePath("log.txt")).isDir());
}

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
