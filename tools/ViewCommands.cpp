#include "tools/ViewCommands.h"

#include "tarnscope.h"
#include "tools/ToolError.h"

#include <dlfcn.h>

#include <string>

namespace {

// The module sits in the folder of the library's views' module, which is
// beside the library the tool runs with, wherever it is installed.
std::string ModulePath()
{
    Dl_info info;
    std::string folder;
    if (dladdr(reinterpret_cast<void *>(&CalcFFT), &info) && info.dli_fname) {
        folder = info.dli_fname;
        const std::size_t slash = folder.rfind('/');
        folder.erase(slash == std::string::npos ? 0 : slash + 1);
    }
    return folder + "tarnscope/view-commands.so";
}

} // namespace

int ViewCommands::run(const QString &command, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const std::string path = ModulePath();
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        throw ToolError::failure(QStringLiteral("%1 needs its module: %2").arg(command, QString::fromLocal8Bit(dlerror())));
    const auto entry = reinterpret_cast<TarnViewCommandsRun>(dlsym(module, TARN_VIEW_COMMANDS_RUN));
    if (!entry)
        throw ToolError::failure(QStringLiteral("%1 is no module of this tool").arg(QString::fromStdString(path)));
    return entry(command, arguments, out, err);
}
