#pragma once

// What a run leaves for the next one that is no setting, kept in the
// program's state folder rather than in the settings file: the topic under
// which a settings file's board last announced itself to Home Assistant,
// so that a run under another topic clears what that one left.

#include <QString>

namespace varnix {

// The topic remembered for the settings file; empty when none is.
QString ReadAnnouncedTopic(const QString &settingsPath);
// False when it could not be kept: the next run then does not know it.
bool WriteAnnouncedTopic(const QString &settingsPath, const QString &topic);

} // namespace varnix
