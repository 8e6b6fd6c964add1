#pragma once

// The exceptions remote actions raise. Each carries a message of the product's catalogue,
// ready to show; catching CommandException catches them all.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace qel::remote_actions {

class CommandException : public std::exception {
public:
    explicit CommandException(std::string text) noexcept : message(std::move(text)) {}
    ~CommandException() override;

    const char* what() const noexcept override;

    std::string message;
};

// The service refused the call for lack of rights; result is the code it answered.
class ActionInvalidResultException : public CommandException {
public:
    ActionInvalidResultException(std::string text, std::int32_t code) noexcept
        : CommandException(std::move(text)), result(code) {}

    std::int32_t result;
};

// The rest add nothing to CommandException; the class says which check failed.

// Settings file missing or unreadable, no settings given, or settings the service rejected.
class InvalidSettingsException : public CommandException {
public:
    using CommandException::CommandException;
};

class SettingsBlockedByPolicyException : public CommandException {
public:
    using CommandException::CommandException;
};

// The cloud reputation network's statement has not been accepted.
class QrbNotAcceptedException : public CommandException {
public:
    using CommandException::CommandException;
};

class NotAllowedInZMOLTModeException : public CommandException {
public:
    using CommandException::CommandException;
};

// A malformed identifier or an unknown role name.
class InvalidSyntaxException : public CommandException {
public:
    using CommandException::CommandException;
};

// An output file that cannot be opened for writing.
class InvalidPathException : public CommandException {
public:
    using CommandException::CommandException;
};

// A malformed numeric task identifier.
class InvalidTaskIdentifierException : public CommandException {
public:
    using CommandException::CommandException;
};

}  // namespace qel::remote_actions
