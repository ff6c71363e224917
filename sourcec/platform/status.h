// What a call to the system came to: ok, or what kind of failure and the
// system's own words for it ("No such file or directory"), taken at the
// failing call itself. Nothing is kept anywhere else for someone to read
// later, so a message can never carry the reason of another call. An ok
// status holds an empty string and costs no allocation.
#pragma once

#include <string>
#include <utility>

namespace qx {

class [[nodiscard]] Status {
public:
    enum class Code {
        Ok,
        Missing,     // no such file (or, creating one, no such directory)
        Exists,      // creating a new file: the name is taken
        NotRegular,  // not a regular file: a device, FIFO, socket or directory
        Gone,        // writing to the console: its reader has gone (a closed pipe)
        Busy,        // another run held the lock for longer than the call could wait
        Failed,      // any other refusal of the system
    };

    Status() = default;
    static Status Error(Code code, std::string reason) { return Status(code, std::move(reason)); }

    bool ok() const { return code_ == Code::Ok; }
    bool Is(Code code) const { return code_ == code; }
    Code code() const { return code_; }
    // The system's words for the failure, without a full stop; empty when ok.
    const std::string& reason() const { return reason_; }

private:
    Status(Code code, std::string reason) : code_(code), reason_(std::move(reason)) {}

    Code code_ = Code::Ok;
    std::string reason_;
};

}  // namespace qx
