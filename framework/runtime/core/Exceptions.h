// The runtime's exception classes.  Everything the runtime and the layers above throw derives
// from Exception, which carries a message a user can read.  Out of memory stays std::bad_alloc.
#pragma once

#include <stdexcept>
#include <string>

namespace Exceptions {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// An input/output failure; ErrorCode is the numeric I/O result (2 file not found, 5 access
// denied, 32 sharing violation, 100 read past end, 101 disk write error, 103 file not open...).
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// Text that does not convert to a number, date or other value.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A list index out of range, or a duplicate refused by a sorted list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Stream failures: a read or write that moved fewer bytes than asked, a file that won't open.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    EFOpenError(std::string message, int errorCode) : EStreamError(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};
class EFCreateError : public EFOpenError {
public:
    using EFOpenError::EFOpenError;
};

// Floating-point failures: division by zero, and an invalid operation (the logarithm of a
// negative number).
class EMathError : public Exception {
public:
    using Exception::Exception;
};
class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};
class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

// A silent exception: it unwinds an operation the user cancelled, and nobody shows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Throws EAbort.
[[noreturn]] void Abort();

}  // namespace Exceptions
