// What comes back from the line after a block read request: the echo and the
// answer, possibly short, garbled or out of step.
#include "ecu/estimates.hpp"
#include "ecu/ssm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto request = SSM_block_request();
    constexpr int expected = SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE;
    std::uint8_t received[SSM_BUFFER_SIZE] = {};
    // Inputs that begin with 'E' get the right echo, so the fuzzer reaches
    // the header checks and the decoding without having to guess 43 bytes.
    int got = 0;
    if (size > 0 && data[0] == 'E') {
        std::memcpy(received, request.data(), SSM_BLOCK_REQUEST_SIZE);
        int rest = static_cast<int>(std::min<std::size_t>(size - 1, expected - SSM_BLOCK_REQUEST_SIZE));
        std::memcpy(received + SSM_BLOCK_REQUEST_SIZE, data + 1, rest);
        got = SSM_BLOCK_REQUEST_SIZE + rest;
    } else {
        got = static_cast<int>(std::min<std::size_t>(size, expected));
        std::memcpy(received, data, got);
    }

    // The demo car, so the gear estimate runs through its shift points.
    static const CarSettings car{205, 55, 16, {3.5, 2.0, 1.5, 1.0, 0.8, 0.7}, 4.0};
    EcuSample before{};
    EcuSample out = before;
    int valid = SSM_check_answer(request.data(), received, got, out);
    // Compared field by field, bit for bit (a NaN stays a NaN); the record's
    // padding is no part of it.
    bool unchanged = std::memcmp(out.values.data(), before.values.data(), sizeof out.values) == 0 &&
                     out.gear == before.gear;
    if (!valid && !unchanged)
        std::abort();  // a rejected answer must leave the record as it was
    if (valid)
        out.gear = ECU_gear_estimate(car, out[Channel::vehicle], out[Channel::rpm]);
    if (valid && (out.gear > 6 || !(out[Channel::rpm] >= 0 && out[Channel::rpm] <= 16383.75)))
        std::abort();  // decoded values stay in their ranges
    return 0;
}
