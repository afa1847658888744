// The one error the change-journal writer throws: its constructor could not
// open or prepare changes.dat. Callers catch it and log its message.
//
// Thread-safety: a value; copies share the message.
#pragma once

#include <wx/string.h>

#include <memory>

class FilterLogUpdaterException {
public:
    explicit FilterLogUpdaterException(const wxString& message) : message(std::make_shared<const wxString>(message)) {}
    virtual ~FilterLogUpdaterException() = default;

    const wxString& GetMessage() const { return *message; }

private:
    std::shared_ptr<const wxString> message;
};
