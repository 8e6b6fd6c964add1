#pragma once

// What a remote action hands back: its output text and the code it ended with.

#include <string>

#include "ura/result.h"

namespace qel {

struct CommandResult {
    explicit CommandResult(ura::result_t code) : result(code) {}
    CommandResult(ura::result_t code, const std::string& output) : text(output), result(code) {}

    // Negative codes and exactly 1 are errors; they are the ones Print sends to standard error.
    [[nodiscard]] bool IsError() const noexcept;
    // For a person at a terminal: nothing for an empty text, else the text on standard error
    // (IsError) or standard output, followed by a newline unless it already ends with one.
    void Print() const;

    std::string text;
    ura::result_t result = 0;
};

}  // namespace qel
