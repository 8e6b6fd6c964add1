#pragma once

// The framework's exception family. ura::Exception adds a UTF-16 message; the classes below it
// say why something failed and carry a result code only as the record's "ura.result".
//
// Throw forms:
//   URA_CHECK(ptr != nullptr, "no widget for " << name);          // CheckFailedException
//   URA_CHECK_RESULT(sl->GetInterface(...), "while loading");     // CheckResultFailedException
//   throw ura::ResultCodeException(URA_SOURCE_LOCATION, code, u"text");
//   throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");

#include <cstdint>
#include <utility>

#include "ura/exceptions/exception.h"
#include "ura/result.h"
#include "ura/types/string.h"

namespace ura {

class Exception : public exception {
public:
    // The message is moved in; no record.
    explicit Exception(source_location where, types::string16_t message = types::string16_t()) noexcept
        : exception(where), m_message(std::move(message)) {}
    // Shares the record; the message is copied with its own allocator.
    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override = default;

    // Slot 3: the description handlers show or trace; here a copy of the message.
    virtual types::string16_t GetDescription() const;

    // Appends a narrow ASCII text to the message; a null pointer appends nothing.
    Exception& operator<<(const char* text) {
        append_message(text);
        return *this;
    }

    [[nodiscard]] const types::string16_t& message() const noexcept { return m_message; }

protected:
    // Each byte widened as the classic locale does; a byte outside ASCII throws std::bad_cast.
    void append_message(const char* text);

private:
    types::string16_t m_message;
};

// Gives the append operator the class being built, so the built object can be thrown as it is.
template <class Derived, class Base>
class ExceptionBase : public Base {
public:
    using Base::Base;

    Derived& operator<<(const char* text) {
        this->append_message(text);
        return static_cast<Derived&>(*this);
    }
};

class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
public:
    using ExceptionBase::ExceptionBase;
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
public:
    using ExceptionBase::ExceptionBase;
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    // A record with an empty narrow message and "ura.result" = code.
    ResultCodeException(source_location where, result_t code, types::string16_t message);
    // No source location and no message.
    explicit ResultCodeException(result_t code);

    // Message, ": ", "0x" and eight hex digits of the result, " (", its name, ")".
    types::string16_t GetDescription() const override;

protected:
    // For the result check: the record gets the narrow message as well.
    ResultCodeException(source_location where, result_t code, const char* narrowMessage,
                        types::string16_t message);
};

class CheckResultFailedException : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    // The result check: narrow message "Expression failed", "ura.result" = code.
    CheckResultFailedException(source_location where, result_t code)
        : ExceptionBase(where, code, "Expression failed", types::string16_t()) {}
};

// Only its derived classes are thrown.
class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
};

namespace datetime {
// Thrown by the date-time functions.
class TimeSystemError : public SystemException {
public:
    using SystemException::SystemException;

    TimeSystemError& operator<<(const char* text) {
        append_message(text);
        return *this;
    }
};
}  // namespace datetime

// Everything in properties: "ura.iid", "ura.serviceKey", "ura.result".
class GetInterfaceException : public exception {
public:
    using exception::exception;
};

}  // namespace ura

// Throws ura::CheckFailedException when cond is false; pieces are narrow texts joined with <<.
#define URA_CHECK(cond, ...)                                                                              \
    do {                                                                                                  \
        if (!(cond)) throw ::ura::CheckFailedException(URA_SOURCE_LOCATION) __VA_OPT__(<< __VA_ARGS__); \
    } while (false)

// Throws ura::CheckResultFailedException when the expression's result_t is negative.
#define URA_CHECK_RESULT(expression, ...)                                                                 \
    do {                                                                                                  \
        const ::ura::result_t _result = (expression);                                                     \
        if (_result < 0)                                                                                  \
            throw ::ura::CheckResultFailedException(URA_SOURCE_LOCATION, _result) __VA_OPT__(<< __VA_ARGS__); \
    } while (false)
