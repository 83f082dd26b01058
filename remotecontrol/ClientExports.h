#pragma once

// The requests of the user-interface process to the partner, exported as
// PSC_GetErrorInformation, PSC_Uninitialize, PSA_Uninitialize (and the empty
// PSA_DummyFunction); their declarations are those of sdk/Exports.h.
//
// Each builds its request payload, sends it on the application object's
// transceiver (handed over as IUserInterfaceProcess, see UserInterfaceProcess.h;
// serving the partner's nested requests while it waits) and
// decodes the reply strictly: a reply that is short or has bytes left over is a
// RemoteControl::Transceiver::BadResponseException with the export's own
// signature as location. The partner's status is passed through unchanged.
// Without a transceiver (outside partner mode) the exports raise an
// LUnicodeStringException; callers test PSE_IsTransceiverValid first.

namespace RemoteControl
{

enum ClientRequestCodes : unsigned int
{
    kClientRequestPsaUninitialize = 1000,
    kClientRequestPscUninitialize = 2003,
    kClientRequestGetErrorInformation = 2100,
};

} // namespace RemoteControl
