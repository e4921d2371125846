// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_NATIVECALLBACKS_P_H
#define CORVANE_NATIVECALLBACKS_P_H

namespace Corvane {

class ConnectorPrivate;

// The process-wide list of live connectors that the natives offer each event
// to, in the order of construction.
void addLiveConnector(ConnectorPrivate *connector);
void removeLiveConnector(ConnectorPrivate *connector);

} // namespace Corvane

#endif
