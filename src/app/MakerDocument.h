#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QUrl>

namespace vorlex::MakerDocument {

// A small JSON document from one of the maker's hosts (the version policy, the update feed):
// one GET with the header "x-vorlex: 1", nothing taken from a cache, within 15 s on the Clock.
// The body of a 2xx answer, at most 64 KiB. Throws URLError for a transport failure or the
// time-out, AppError "error.maker.status" for any other status, "error.maker.tooLarge" for a
// longer body.
QCoro::Task<QByteArray> get(QUrl url, CancelToken token = {});

} // namespace vorlex::MakerDocument
