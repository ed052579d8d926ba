#pragma once

// What the core asks of every consumer it runs for a session (the file
// recording, the publisher, the alarms, the web page): each keeps its own
// section of the settings file and is loaded, written, applied, fed and
// closed the same way, so that a new consumer is one class and one
// registration in TAcquisition's constructor.
//
// Each consumer also has, by its own types, Settings() (what is in force or
// being typed) and Edit(settings) (kept for the next save and the next
// Apply); a page edits through those, then asks the core to apply.

#include "board/shownreading.h"

#include <QString>
#include <QStringList>

class TIniFile;

namespace varnix {

class SessionConsumer {
public:
    virtual ~SessionConsumer() = default;

    // Reads its section from the settings file at path (at the start and on
    // every reload), each value that cannot be used giving its default.
    // Returns the values refused, each a sentence naming its key.
    virtual QStringList Load(const QString &path) = 0;
    // Adds its section to a save of the file at path in progress; a section
    // the file never had and the user never set is left out, so that the
    // file stays as the Windows program wrote it.
    virtual void Write(TIniFile &ini, const QString &path) const = 0;
    // Starts, restarts or stops to match its settings. Throws an exception
    // whose what() a person can read when it cannot; the other consumers
    // go on all the same.
    virtual void Apply() = 0;
    // Each reading, after the front end's views have shown it.
    virtual void Take(const ShownReading &reading) = 0;
    // The end of the session; called once, in registration order.
    virtual void Close() = 0;
};

} // namespace varnix
