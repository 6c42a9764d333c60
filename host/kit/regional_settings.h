// Switches the user's decimal separator for the running Wine prefix and puts
// the previous one back when the test is done.
#pragma once

#include <string>

namespace kit {

class DecimalSeparator {
public:
    explicit DecimalSeparator(const wchar_t* separator);
    ~DecimalSeparator();
    DecimalSeparator(const DecimalSeparator&) = delete;
    DecimalSeparator& operator=(const DecimalSeparator&) = delete;

    static std::wstring current();
    static void set(const wchar_t* separator);

private:
    std::wstring previous_;
};

}  // namespace kit
