// What qxdb says, in one place: the message on standard error for each
// failure a command returns, and the line on standard output that tells each
// change an edit made.
#pragma once

#include <ostream>
#include <string>

#include "editing.h"
#include "failure.h"

namespace qx {

// "qxdb: " and the failure in words, with its line end.
void SayFailure(std::ostream& err, const Failure& failure);
// The exit status of a run that ended with failure: 1 when the answer is no
// (a name is not in the file), else 2.
int FailureStatus(const Failure& failure);
// The line that tells change, with its line end.
std::string ChangeLine(const Change& change);
// The same in line, whose memory is used again: for the million lines of an
// import.
void ChangeLine(const Change& change, std::string& line);

}  // namespace qx
