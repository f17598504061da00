#pragma once

#include <QtCore/QString>

namespace vorlex {

// Whether the acoustic model's definition file ("mdef", binary or text) holds everything its
// own header promises. pocketsphinx reads it unchecked: a cut file ends the process (exit or
// a read past its end) instead of failing the load, so the decoder asks this first.
bool modelDefinitionIsWhole(const QString& path);

} // namespace vorlex
