// Where the input windows drew their buttons and rows: a recorder that tests install to find an
// item by its label and click it through ImGui's mouse input. Also the windows' text search.
#pragma once

using QVUIInputItemRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUIInputSetItemRecorder(QVUIInputItemRecorder recorder);
// Reports the last item ImGui drew under this label (nothing while no recorder is installed).
void QVUIInputRecordItem(const char* label);
// Whether a recorder is installed (labels are then worth building).
bool QVUIInputIsRecording();

// Whether word occurs in text, ASCII letters compared without regard to case; an empty word
// always does.
bool QVUIInputContainsNoCase(const char* text, const char* word);
