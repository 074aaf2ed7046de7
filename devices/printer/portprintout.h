// The print-out a board's parallel printer port writes to while no printer device is attached
// to the port: made once from the printer output manager under the board's name, kept until a
// device is attached or the board goes. Bytes are logged on "PARPRINT".
#pragma once

#include <base/types.h>
#include <core/logchannel.h>

class IQVPrinterOutput;
class IQVPrinterOutputManager;

extern QVLogChannel g_QVLCParallelPrinting;

class QVPortPrintout {
public:
    QVPortPrintout() = default;
    ~QVPortPrintout() { Release(); }
    QVPortPrintout(const QVPortPrintout&) = delete;
    QVPortPrintout& operator=(const QVPortPrintout&) = delete;

    // To the attached printer, else to the board's print-out; without a manager nowhere.
    void Print(uint8 value, IQVPrinterOutput* attached, IQVPrinterOutputManager* manager, const wchar_t* name);
    // Drops the print-out (a printer was attached, or the board shuts down).
    void Release();

private:
    IQVPrinterOutput* mpOutput = nullptr;  // holds one reference
};
