#!/usr/bin/python3
"""A telnet server on Twisted's telnet protocol, for the modems' TCP driver to dial.

Listens on 127.0.0.1 (port 0: any free one, printed on the first line of stdout), takes one
caller, offers ECHO, asks for TERMINAL-TYPE, NAWS and BINARY, asks for the terminal type once
the caller agrees, echoes each line back as "echo:<line>" and, on the line "bye" (and both terminal-type answers), prints a JSON
report of the negotiation and the data, then ends. It gives up after 20 seconds.
"""
import json
import sys

from twisted.conch import telnet
from twisted.internet import protocol, reactor

TTYPE = bytes([24])
BINARY = bytes([0])
report = {"offers": {}, "ttype": [], "lines": []}


class Server(telnet.Telnet):
    def connectionMade(self):
        super().connectionMade()
        self.negotiationMap[TTYPE] = self.gotTerminalType
        self.buf = b""
        self.offer("will ECHO", self.will(telnet.ECHO))
        self.offer("do TERMINAL-TYPE", self.do(TTYPE)).addCallback(lambda _: self.askType())
        self.offer("do NAWS", self.do(telnet.NAWS))
        self.offer("do BINARY", self.do(BINARY))

    def offer(self, name, d):
        report["offers"][name] = "pending"

        def done(result, outcome):
            report["offers"][name] = outcome
            return result

        d.addCallbacks(lambda r: done(r, "agreed"), lambda f: done(None, "refused"))
        return d

    def askType(self):
        self.requestNegotiation(TTYPE, b"\x01")

    def gotTerminalType(self, data):
        raw = b"".join(data)
        report["ttype"].append(raw[1:].decode("latin-1") if raw[:1] == b"\x00" else "?")
        if len(report["ttype"]) == 1:
            self.askType()
        self.maybeClose()

    def maybeClose(self):
        # The call ends after "bye", once both terminal-type answers are in.
        if report["lines"][-1:] == ["bye"] and len(report["ttype"]) >= 2:
            self.transport.loseConnection()

    def enableLocal(self, option):
        return option == telnet.ECHO

    def enableRemote(self, option):
        return option in (TTYPE, telnet.NAWS, BINARY)

    def applicationDataReceived(self, data):
        self.buf += data
        # The protocol hands a received CR LF on as LF.
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            text = line.decode("latin-1")
            report["lines"].append(text)
            self.transport.write(b"echo:" + line + b"\r\n")
            self.maybeClose()

    def connectionLost(self, reason):
        print(json.dumps(report, sort_keys=True), flush=True)
        reactor.stop()


class Factory(protocol.ServerFactory):
    def buildProtocol(self, addr):
        return Server()


port = reactor.listenTCP(int(sys.argv[1]) if len(sys.argv) > 1 else 0, Factory(), interface="127.0.0.1")
print(port.getHost().port, flush=True)
reactor.callLater(20, reactor.stop)
reactor.run()
