/*
 * Sends each byte to the attached printer, or else to a print-out made on the first such byte and
 * kept until Release.
 */
#include <devices/printer/portprintout.h>

#include <core/printeroutput.h>

QVLogChannel g_QVLCParallelPrinting(false, 0, "PARPRINT", "Parallel printer port output");
static const bool sParallelPrintingRegistered = (QVLogRegisterChannel(&g_QVLCParallelPrinting), true);

void QVPortPrintout::Print(uint8 value, IQVPrinterOutput* attached, IQVPrinterOutputManager* manager,
                           const wchar_t* name) {
    g_QVLCParallelPrinting("Sending byte to printer: $%02X\n", value);
    IQVPrinterOutput* out = attached;
    if (!out) {
        if (!mpOutput && manager)
            mpOutput = manager->CreatePrinterOutput(name);
        out = mpOutput;
    }
    if (out)
        out->WriteRaw(&value, 1);
}

void QVPortPrintout::Release() {
    if (mpOutput) {
        mpOutput->Release();
        // Null makes the next Print create a new print-out and the destructor's call do nothing.
        mpOutput = nullptr;
    }
}
