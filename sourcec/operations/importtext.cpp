#include "importtext.h"

#include <algorithm>
#include <cstring>

namespace qx {

Status TextInput::Read(char* buf, std::size_t n, std::size_t& got) {
    got = std::min(n, text_.size() - at_);
    if (got > 0)
        std::memcpy(buf, text_.data() + at_, got);
    at_ += got;
    return Status();
}

Status TextInput::Rewind() {
    at_ = 0;
    return Status();
}

TextStream::TextStream(ImportInput& in, std::optional<Encoding> encoding)
    : in_(in), asked_(encoding.has_value()), decoder_(encoding), block_(std::make_unique_for_overwrite<char[]>(kRoom)) {}

std::string_view TextStream::Next() {
    while (fault_ == Fault::None && !bad_) {
        if (ended_) {
            bad_ = carry_ > 0;  // a character cut off by the end of the file
            break;
        }
        std::memmove(block_.get(), block_.get() + carry_at_, carry_);
        std::size_t have = carry_;
        carry_ = 0;
        // The first read is long enough to hold a byte order mark.
        const std::size_t want = started_ ? have + 1 : 3;
        while (have < want && !ended_) {
            std::size_t got = 0;
            Status status = in_.Read(block_.get() + have, kRoom - have, got);
            if (!status.ok()) {
                status_ = std::move(status);
                fault_ = Fault::Read;
                return {};
            }
            ended_ = got == 0;
            have += got;
        }
        std::size_t from = 0;
        if (!started_) {
            started_ = true;
            from = decoder_.TakeMark(std::string_view(block_.get(), have));
            // The first character of UTF-16's text (a header line's, or
            // JSON's brace: ASCII) has a zero byte in either byte order.
            if (!asked_ && from == 0 && have >= 2 && (block_[0] == '\0' || block_[1] == '\0')) {
                fault_ = Fault::NoMark;
                return {};
            }
        }
        const std::string_view piece = decoder_.Decode(std::string_view(block_.get() + from, have - from));
        bad_ = decoder_.bad();
        carry_ = decoder_.cut();
        carry_at_ = have - carry_;
        if (!piece.empty())
            return piece;
    }
    if (bad_ && fault_ == Fault::None)
        fault_ = decoder_.encoding() == Encoding::Utf16 ? Fault::NotUtf16 : Fault::NotUtf8;
    return {};
}

}  // namespace qx
