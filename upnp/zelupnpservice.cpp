/*
 * Stores what a service is built from; its URL paths are derived from the name on request.
 */
#include "zelupnpservice.h"

ZelUpnpService::ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId,
    const QByteArray &name, const QByteArray &description)
    : m_serviceType(serviceType)
    , m_serviceId(serviceId)
    , m_name(name)
    , m_description(description)
{ }

ZelUpnpService::~ZelUpnpService() = default;
