#pragma once

#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// Lets a document reach only what it carries itself (data: URLs) and local files: a report
// must not load outside resources, and a document must not reach the network.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    int m_reported = 0;
};
