#include "launcher/game_launcher.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace quorvane::launcher {

std::string current_platform_id() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "win32";
#else
    return "linux";
#endif
}

std::string game_file_name(std::string_view platform_id) {
    return platform_id == "darwin" ? "Quorvane.app" : "Quorvane.exe";
}

std::filesystem::path default_game_path(const std::filesystem::path& resolved_program,
                                        std::string_view platform_id) {
    return resolved_program.parent_path() / game_file_name(platform_id);
}

QString expand_app_bundle(const QString& path, QChar separator) {
    if (!path.endsWith(QStringLiteral(".app"), Qt::CaseSensitive)) {
        return path;
    }
    return path + separator + QStringLiteral("Contents") + separator + QStringLiteral("MacOS") +
           separator + QStringLiteral("Ostrilux");
}

QString path_to_qstring(const std::filesystem::path& path) {
    // From the native form, never through a conversion that throws: a folder name may be any
    // bytes the file system allows, also ones that are not valid UTF-8 (shown as U+FFFD).
#if defined(_WIN32)
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

GameStart start_game_process(const QString& program) {
    QProcess process;
    // An absolute path, so that the process start never looks the name up on PATH.
    process.setProgram(QFileInfo(program).absoluteFilePath());
    process.setArguments(QStringList{});
    qint64 pid = 0;
    if (process.startDetached(&pid)) {
        return {true, {}};
    }
    QString why = process.errorString();
    if (why.isEmpty()) {
        why = QStringLiteral("the program could not be started");
    }
    return {false, why};
}

}  // namespace quorvane::launcher
