// The words after a console command word, as the search and chip commands take them: from the
// front, or the first one of a kind wherever it stands. Quoted words keep their double quotes.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>

class QVCmdWords {
public:
    QVCmdWords(int argc, const char* const* argv);

    bool IsEmpty() const { return mWords.empty(); }
    const char* Front() const { return mWords.empty() ? nullptr : mWords.front(); }
    // Removes and returns the front word; null when none is left.
    const char* TakeFront();
    // Removes and returns the first word the test accepts; null when none does.
    const char* TakeFirst(const kqfunction<bool(const char*)>& test);
    // Throws "Extraneous argument: %s" with the front word while one is left.
    void CheckEnd() const;

private:
    kqfastvector<const char*> mWords;
};
