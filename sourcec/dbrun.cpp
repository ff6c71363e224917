#include "dbrun.h"

#include "dbargs.h"
#include "dbhelp.h"
#include "dbsource.h"
#include "editing.h"
#include "reporting.h"

namespace qx {

int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv) {
    DbArgs args;
    switch (ParseDbArgs(argv, args, env.err)) {
    case ArgsStatus::Run:
        break;
    case ArgsStatus::Help:
        env.out << DbHelp();
        return 0;
    case ArgsStatus::Version:
        env.out << DbVersion();
        return 0;
    case ArgsStatus::Bad:
        return 2;
    }
    std::string path;
    if (!SourcePath(env, args, path))
        return 2;
    switch (args.command) {
    case Command::Info:
        return RunInfo(env, args, path);
    case Command::List:
        return RunList(env, args, path);
    case Command::Show:
        return RunShow(env, args, path);
    case Command::Check:
        return RunCheck(env, args, path);
    case Command::Top:
        return RunTop(env, args, path);
    case Command::Remove:
        return RunRemove(env, args, path);
    case Command::Rename:
        return RunRename(env, args, path);
    case Command::Set:
        return RunSet(env, args, path);
    case Command::Reset:
        return RunReset(env, args, path);
    case Command::Repair:
        return RunRepair(env, args, path);
    case Command::Import:
        return RunImport(env, args, path);
    }
    return 2;
}

}  // namespace qx
