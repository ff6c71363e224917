// qxdb's messages on standard error all start with the program's name, as
// "qxdb: PATH: No such file or directory".
#pragma once

#include <ostream>
#include <streambuf>

namespace qx {

// Writes the start of a message; the caller writes the rest and the line end.
std::ostream& Complain(std::ostream& err);

// The stream qxdb's messages go through: every control byte but the line end
// is written as \xNN (an escape as \x1b), so that no byte of an argument, a
// path or an import file reaches a terminal as a control. Unbuffered: each
// byte goes on to the stream's own buffer at once.
class EscapingBuf : public std::streambuf {
public:
    explicit EscapingBuf(std::streambuf* to) : to_(to) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* to_;
};

}  // namespace qx
