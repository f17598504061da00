#pragma once

#include <optional>
#include <string_view>

namespace vorlex {

// The meeting application a recording or a detection belongs to; stored as its case name.
enum class MeetingSource { zoom, meet, teams, unknown };

inline std::string_view meetingSourceText(MeetingSource source)
{
    switch (source) {
    case MeetingSource::zoom: return "zoom";
    case MeetingSource::meet: return "meet";
    case MeetingSource::teams: return "teams";
    case MeetingSource::unknown: break;
    }
    return "unknown";
}

inline std::optional<MeetingSource> meetingSourceFrom(std::string_view text)
{
    for (MeetingSource source : {MeetingSource::zoom, MeetingSource::meet, MeetingSource::teams, MeetingSource::unknown})
        if (meetingSourceText(source) == text)
            return source;
    return std::nullopt;
}

} // namespace vorlex
