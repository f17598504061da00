#pragma once

#include <QtCore/QStringList>

namespace vorlex {

// The locales the installed on-device dictation engines recognise, as "ll-RR" identifiers,
// sorted. These are the acoustic models of pocketsphinx found under the XDG data folders
// ("pocketsphinx/model/en-us/en-us" gives "en-US"). Read afresh on every call.
QStringList onDeviceSpeechLocales();

} // namespace vorlex
