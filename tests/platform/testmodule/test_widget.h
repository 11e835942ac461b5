// The class that the test module serves, as its clients see it.
#pragma once

#include <vtlqro/vtlbase.h>

// {0C7D2C56-3A41-4E9B-9E0B-6D5A1F2B7C11}
inline constexpr CLSID CLSID_TestWidget = {
    0x0C7D2C56, 0x3A41, 0x4E9B, {0x9E, 0x0B, 0x6D, 0x5A, 0x1F, 0x2B, 0x7C, 0x11}};
// {5B0E3F2A-8C7D-4A61-B2E4-1F9D3C6A8E02}
inline constexpr IID IID_ITestWidget = {
    0x5B0E3F2A, 0x8C7D, 0x4A61, {0xB2, 0xE4, 0x1F, 0x9D, 0x3C, 0x6A, 0x8E, 0x02}};

inline constexpr char kTestWidgetProgId[] = "VtlqroTest.Widget.1";
// Registered with a CurVer key only, so resolving it must follow CurVer.
inline constexpr char kTestWidgetIndependentProgId[] = "VtlqroTest.Widget";

struct ITestWidget : IUnknown {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // A BSTR made in the module and freed by the client.
    virtual HRESULT GetName(BSTR* name) = 0;

protected:
    ~ITestWidget() = default;
};
