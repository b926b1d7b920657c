// The program's exception hierarchy: every error raised by our code derives from Exception.
#pragma once

#include <exception>
#include <string>

#include <QString>

namespace orbipix {

// Carries one message in two forms: a QString for Message() and a std::string whose buffer what()
// can return without converting. The classes declared below mostly add just their type, by which a
// handler picks a family: catching EStreamError also catches EReadError and EWriteError. EOSError
// alone keeps a number as well.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Base::Base passes on the constructor, so each class is built from a message alone; Base must be
// declared before the class that names it.
#define ORBIPIX_EXCEPTION(Name, Base)                                                              \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
    };

ORBIPIX_EXCEPTION(EStreamError, Exception)
ORBIPIX_EXCEPTION(EReadError, EStreamError)
ORBIPIX_EXCEPTION(EWriteError, EStreamError)
ORBIPIX_EXCEPTION(EFOpenError, EStreamError)
ORBIPIX_EXCEPTION(EFCreateError, EStreamError)
ORBIPIX_EXCEPTION(EOutOfMemory, Exception)
ORBIPIX_EXCEPTION(EConvertError, Exception)
ORBIPIX_EXCEPTION(EListError, Exception)
ORBIPIX_EXCEPTION(ETntGeneralError, Exception)

// A failed system call, with the system's error number and its text.
class EOSError : public Exception {
public:
    explicit EOSError(int errorCode);
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

#undef ORBIPIX_EXCEPTION

} // namespace orbipix
