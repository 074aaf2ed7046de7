/*
 * Wraps QVCreateUIRenderer's out-parameter as a return value and installs one static factory.
 */
#include <frontend/ui/uiservices.h>

IQVUIRenderer* QVUIServiceFactory::CreateUIRenderer() {
    IQVUIRenderer* renderer = nullptr;
    QVCreateUIRenderer(&renderer);
    return renderer;
}

void QVUIInstallServiceFactory() {
    static QVUIServiceFactory factory;
    QVSetSimulatorServiceFactory(&factory);
}
