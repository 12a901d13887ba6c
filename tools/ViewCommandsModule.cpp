// The tool's module of show and render (view-commands.so): its one export
// runs either, reporting its errors as the tool does, since the module's
// exceptions are its own.

#include "tools/RenderCommand.h"
#include "tools/ShowCommand.h"
#include "tools/ToolError.h"
#include "tools/ViewCommands.h"

extern "C" __attribute__((visibility("default"))) int TarnscopeViewCommand(const QString &command,
                                                                          const QStringList &arguments,
                                                                          QTextStream &out, QTextStream &err)
{
    return ToolError::reporting([&] {
        if (command == QLatin1String("render"))
            return RenderCommand::run(arguments, out, err);
        return ShowCommand::run(arguments, out, err);
    }, err);
}
