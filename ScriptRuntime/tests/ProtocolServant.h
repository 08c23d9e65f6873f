#pragma once

// A runtime server's protocol objects for the protocol entry tests, run in a
// child process: the test binary started again with SCADA_PROTOCOL_SERVANT
// set serves one VelmarProtocols object on 127.0.0.1 and prints
// "listening <IOR>" before anything else runs.
//
// Interfaces (log names): "Chan1", "CHAN2", "slow". Devices of each: "Dev1",
// "D/X", "slow"; GetDevice(-1) answers "D/X". Everything named "slow" sleeps
// SlowCallMs in every call. SetTask answers by its text: "free", "busy",
// "complete", "param", "error", "timeout" (else Error). GetResult(-2) holds a
// text. TryGetRawResponse answers 10 bytes 0xA0.. and, as the state, the
// first byte of the last raw command (3 before any).

constexpr const char* ProtocolServantVariable = "SCADA_PROTOCOL_SERVANT";
constexpr int ProtocolServantSlowCallMs = 3000;
