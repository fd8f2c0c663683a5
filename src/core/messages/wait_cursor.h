#pragma once

namespace nestwick {

// Whatever shows that the program is busy: the GUI maps it onto the override cursor,
// tests onto a recorder. Calls nest: each pop undoes the push that matches it.
class busy_indicator {
public:
    virtual ~busy_indicator() = default;
    virtual void push_busy() = 0;
    virtual void pop_busy() = 0;
};

// Installs the indicator and returns the one it replaces; null means nothing is shown.
busy_indicator* set_busy_indicator(busy_indicator* indicator);

// The busy cursor for the life of a scope; nested scopes end with the cursor that was in
// force before the outermost one.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    busy_indicator* indicator_;
};

} // namespace nestwick
