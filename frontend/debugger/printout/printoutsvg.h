// A graphical print-out as an SVG 1.1 drawing in units of 0.01 mm: each printed column is a
// reference to a shared 8-pin dot pattern, each pen stroke a line. Needs nothing of the UI.
#pragma once

#include <string>

class QVPrinterGraphicalOutput;

// The document text.
void EncodePrinterOutputSvg(const QVPrinterGraphicalOutput& output, std::string& out);
// Writes it to path (UTF-8), replacing the file whole; false, with no partial file, on failure.
bool SavePrinterOutputAsSVG(const QVPrinterGraphicalOutput& output, const char* path);
