// GoogleTest entry for tests that need a QApplication (widgets on the offscreen platform).
//
// The offscreen screen is 1920 x 1200 logical pixels, room for the whole 500 x 850 window, unless
// QUORVANE_TEST_SCREEN=WxH names another size (the small-screen tests use 1366 x 728: a 1366 x
// 768 screen less a 40-pixel task bar). QT_SCALE_FACTOR scales it as on a real desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace {

QString screen_file;

QByteArray offscreen_with_screen() {
    QString size = qEnvironmentVariable("QUORVANE_TEST_SCREEN", QStringLiteral("1920x1200"));
    const QStringList parts = size.split(QLatin1Char('x'));
    const int width = parts.size() == 2 ? parts[0].toInt() : 1920;
    const int height = parts.size() == 2 ? parts[1].toInt() : 1200;
    const QString name =
        QStringLiteral("quorvane_test_screen_%1.json").arg(QCoreApplication::applicationPid());
#ifdef _WIN32
    // Qt splits the platform's arguments at every ':', a drive letter's included: the file goes
    // into the working folder under a relative name.
    const QString path = name;
#else
    const QString path = QDir::temp().filePath(name);
#endif
    screen_file = path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "offscreen";
    }
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": "
                              "%1, \"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                              "\"dpr\": 1}]}")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    return "offscreen:configfile=" + QFile::encodeName(path);
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", offscreen_with_screen());
    }
    QApplication application(argc, argv);
    if (!screen_file.isEmpty()) {
        QFile::remove(screen_file);  // read while the platform started
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
