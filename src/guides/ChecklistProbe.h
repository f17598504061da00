#pragma once

namespace vorlex {

// What the getting-started quests test, read in one go.
struct ChecklistProbe {
    bool screenRecording = false;
    bool enhancedVoice = false;
    bool offlineModel = false;
    bool activityLogging = false;
    bool personalized = false;
    int connections = 0;
    int reminders = 0;
    int backgroundTasks = 0;
    int meetings = 0;
    bool featuresSeen = false;
    bool clipboardSeen = false;
};

} // namespace vorlex
