// qxdb's commands that read a database without changing it: info, list,
// show, check and top (which, with --publish, marks it as published). Each
// takes the parsed command line and the database's path and returns the
// exit status.
#pragma once

#include <string>

#include "dbargs.h"
#include "dbrun.h"

namespace qx {

int RunInfo(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunList(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunShow(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunCheck(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunTop(const DbRunEnv& env, const DbArgs& args, const std::string& path);

// The filter of list and top: the exclusion files are read here. False
// after the message when one cannot be read.
bool MakeFilter(const DbRunEnv& env, const DbArgs& args, Filter& filter);

}  // namespace qx
