// SPDX-License-Identifier: MIT
#include "support/result_rows.h"

#include <climits>

namespace testing_support {

// Supplies the tables that pair a peer's script with the result the caller must see. For a remote
// request, a type 1 reply with body length 4 hands its value through untouched, even -1 or 8,
// which the function also returns for failures of its own; a wrong type, a wrong length or a
// broken connection gives 2. Building each row from one deviation shows which check refused it.
std::vector<ResultCase> RemoteReqResultRows() {
    return {
        {"value_0", {Send(Reply(1, 0))}, 0},
        {"value_77", {Send(Reply(1, 77))}, 77},
        {"value_minus_1_passes_unchanged", {Send(Reply(1, -1))}, -1},
        {"value_8_passes_unchanged", {Send(Reply(1, 8))}, 8},
        {"value_int_min", {Send(Reply(1, INT_MIN))}, INT_MIN},
        {"value_int_max", {Send(Reply(1, INT_MAX))}, INT_MAX},
        {"reply_of_type_2", {Send(Reply(2, 77))}, 2},
        {"reply_of_type_0", {Send(Reply(0, 77))}, 2},
        {"body_length_0", {Send(Frame(1, 0, {}))}, 2},
        // Shorter than the 10-byte reply, read whole: still refused.
        {"body_length_1", {Send(Frame(1, 1, Bytes(1, 0)))}, 2},
        {"body_length_2", {Send(Frame(1, 2, Bytes(2, 0)))}, 2},
        {"body_length_3", {Send(Frame(1, 3, Bytes(3, 0)))}, 2},
        {"body_length_6", {Send(Frame(1, 6, Bytes(6, 1)))}, 2},
        {"header_only_then_close", {Send(Frame(1, 4, {})), CloseNow()}, 2},
        {"close_without_reply", {CloseNow()}, 2},
        {"reset_after_request", {ResetNow()}, 2},
        {"reply_in_pieces", SendInPieces(Reply(1, 123), {1, 5, 3, 1}, 30), 123},
        {"trailing_bytes_ignored", {Send(Reply(1, 6)), Send(Bytes{0xFF, 0xFF})}, 6},
    };
}

// Here the value is not passed on: 1 and -1 both become -1. The wrong-type and wrong-length rows
// carry zero values, so a zero body cannot be what made them fail.
std::vector<ResultCase> TestSendResultRows() {
    return {
        {"accepted", {Send(Reply(2, 0))}, 0},
        {"value_1", {Send(Reply(2, 1))}, -1},
        {"value_minus_1", {Send(Reply(2, -1))}, -1},
        {"type_1_value_0", {Send(Reply(1, 0))}, -1},
        {"wrong_size_reply", {Send(Frame(2, 6, Bytes(6, 0)))}, -1},
        {"empty_body", {Send(Frame(2, 0, {}))}, -1},
        {"body_length_3", {Send(Frame(2, 3, Bytes(3, 0)))}, -1},
        {"close_without_reply", {CloseNow()}, -1},
    };
}

}  // namespace testing_support
