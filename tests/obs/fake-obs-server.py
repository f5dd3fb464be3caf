#!/usr/bin/env python3
"""A small stand-in for OBS Studio's WebSocket server (obs-websocket 5, JSON), for the tests that
need a fault a real OBS will not make on request: a refused or missing subprotocol, a handshake or
request that never gets an answer, a connection dropped mid-request, a server that goes away and
comes back. It also keeps a little model of OBS's inputs (browser sources included, which Debian's
OBS lacks) so placing and sizing sources can be followed.

    fake-obs-server.py [--port N]          (0, the default, picks a free port)

Standard input takes commands, one JSON object a line, each with an "id"; every command is
answered on standard output with {"event": "reply", "id": ...}. Standard output also reports what
clients did, one JSON object a line: listening, connected, identify, request, closed.

Commands:
  configure  any of: password (text or null: no authentication), subprotocol ("echo", "none",
             "other"), hello (bool: send Hello), identified (bool: answer Identify), scene (the
             scene on air), kinds (the input kinds OBS knows), requests ({request type: "answer",
             "hang", "hold", "drop", or {"fail": code, "comment": text}})
  add-input  inputName, inputKind, inputSettings, scene (optional, default the scene on air)
  state      answers inputs and the number of connections made so far
  release    answers every held request, the last held first
  greet      sends Hello to every connection that has been waiting for it (see hello)
  send       messages (a list of protocol messages): sends them to every connection, in order and
             in one write
  garble     how ("utf8", "reserved" or "masked"): sends every connection one frame that breaks the
             WebSocket protocol (a text frame that is not UTF-8, a frame with a reserved bit set, a
             frame masked as only a client may mask), as a faulty server would
  drop-all   ends every connection at once, without a close handshake
  quit       drop-all, and stop listening (as when OBS quits)
  start      listen again, on the same port
"""
import argparse
import asyncio
import base64
import hashlib
import json
import os
import struct
import sys

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
TINY_JPEG = (
    "data:image/jpg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwc"
    "KDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEA"
    "AD8AKp//2Q=="
)


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def sha256_b64(text):
    return base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


class Refused(Exception):
    def __init__(self, code, comment):
        super().__init__(comment)
        self.code = code
        self.comment = comment


class Model:
    """OBS's inputs and the scene on air, as far as the app's requests see them."""

    def __init__(self):
        self.scene = "Scene"
        self.kinds = ["browser_source", "color_source_v3", "image_source", "pulse_input_capture"]
        self.inputs = []  # {inputName, inputKind, inputSettings, scene}
        self.next_item = 1

    def find(self, name):
        return next((i for i in self.inputs if i["inputName"] == name), None)

    @staticmethod
    def need(data, field):
        if field not in data:
            raise Refused(300, f"Your request is missing the `{field}` field.")
        return data[field]

    def answer(self, rtype, data):
        if rtype == "GetVersion":
            return {"obsVersion": "29.0.2", "obsWebSocketVersion": "5.1.0", "rpcVersion": 1}
        if rtype == "GetInputList":
            kind = data.get("inputKind")
            return {"inputs": [{"inputName": i["inputName"], "inputKind": i["inputKind"], "unversionedInputKind": i["inputKind"]}
                               for i in self.inputs if kind is None or i["inputKind"] == kind]}
        if rtype == "GetCurrentProgramScene":
            return {"currentProgramSceneName": self.scene}
        if rtype == "GetSourceScreenshot":
            name = self.need(data, "sourceName")
            if name != self.scene and not self.find(name):
                raise Refused(600, f"No source was found by the name of `{name}`.")
            return {"imageData": TINY_JPEG}
        if rtype == "GetInputSettings":
            item = self.existing(self.need(data, "inputName"))
            return {"inputKind": item["inputKind"], "inputSettings": item["inputSettings"]}
        if rtype == "CreateInput":
            scene, name, kind = self.need(data, "sceneName"), self.need(data, "inputName"), self.need(data, "inputKind")
            if scene != self.scene:
                raise Refused(600, f"No source was found by the name of `{scene}`.")
            if kind not in self.kinds:
                raise Refused(605, "Your specified input kind is not supported by OBS. Check that your specified kind is "
                                   "properly versioned and that any necessary plugins are loaded.")
            if self.find(name) or name == self.scene:
                raise Refused(601, "A source already exists by that input name.")
            self.inputs.append({"inputName": name, "inputKind": kind, "inputSettings": dict(data.get("inputSettings") or {}),
                                "scene": scene})
            self.next_item += 1
            return {"sceneItemId": self.next_item - 1}
        if rtype == "SetInputName":
            item = self.existing(self.need(data, "inputName"))
            new = self.need(data, "newInputName")
            if self.find(new) or new == self.scene:
                raise Refused(601, "A source already exists by that new input name.")
            item["inputName"] = new
            return None
        if rtype == "SetInputSettings":
            item = self.existing(self.need(data, "inputName"))
            settings = self.need(data, "inputSettings")
            if data.get("overlay", True):
                item["inputSettings"].update(settings)
            else:
                item["inputSettings"] = dict(settings)
            return None
        raise Refused(204, "Your request type is not valid.")

    def existing(self, name):
        item = self.find(name)
        if not item:
            raise Refused(600, f"No source was found by the name of `{name}`.")
        return item


class Server:
    def __init__(self, port):
        self.port = port
        self.server = None
        self.model = Model()
        self.password = None
        self.subprotocol = "echo"
        self.hello = True
        self.identified = True
        self.behaviour = {}
        self.held = []  # (connection, request d)
        self.connections = {}  # id -> writer
        self.ungreeted = {}  # id -> (writer, salt, challenge), while Hello is held back
        self.made = 0
        self.tasks = set()

    async def listen(self):
        self.server = await asyncio.start_server(self.serve, "127.0.0.1", self.port)
        self.port = self.server.sockets[0].getsockname()[1]
        emit(event="listening", port=self.port)

    async def stop_listening(self):
        if self.server:
            self.server.close()
            await self.server.wait_closed()
            self.server = None

    def drop_all(self):
        for writer in list(self.connections.values()):
            writer.transport.abort()

    # ---- one connection ----

    async def serve(self, reader, writer):
        task = asyncio.current_task()
        self.tasks.add(task)
        try:
            await self.serve_one(reader, writer)
        finally:
            self.tasks.discard(task)

    async def serve_one(self, reader, writer):
        self.made += 1
        conn = self.made
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            writer.close()
            return
        headers = {}
        for line in head.decode("latin-1").split("\r\n")[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        protocols = [p.strip() for p in headers.get("sec-websocket-protocol", "").split(",") if p.strip()]
        accept = base64.b64encode(hashlib.sha1((headers.get("sec-websocket-key", "") + GUID).encode()).digest()).decode()
        answer = ["HTTP/1.1 101 Switching Protocols", "Upgrade: websocket", "Connection: Upgrade", f"Sec-WebSocket-Accept: {accept}"]
        if self.subprotocol == "echo" and "obswebsocket.json" in protocols:
            answer.append("Sec-WebSocket-Protocol: obswebsocket.json")
        elif self.subprotocol == "other":
            answer.append("Sec-WebSocket-Protocol: obswebsocket.msgpack")
        writer.write(("\r\n".join(answer) + "\r\n\r\n").encode())
        self.connections[conn] = writer
        emit(event="connected", conn=conn, protocols=protocols)
        salt, challenge = base64.b64encode(os.urandom(32)).decode(), base64.b64encode(os.urandom(32)).decode()
        if self.hello:
            self.greet(writer, salt, challenge)
        else:
            self.ungreeted[conn] = (writer, salt, challenge)
        closed_by = None
        code = None
        try:
            while True:
                op, payload = await self.read_frame(reader)
                if op == 0x8:
                    code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
                    closed_by = "client"
                    self.send_close(writer, code if code is not None else 1000, "")
                    break
                if op == 0x9:
                    self.send_frame(writer, 0xA, payload)
                    continue
                if op != 0x1:
                    continue
                message = json.loads(payload.decode())
                if message.get("op") == 1:
                    emit(event="identify", conn=conn, d=message.get("d"))
                    if self.password is not None:
                        want = sha256_b64(sha256_b64(self.password + salt) + challenge)
                        if message["d"].get("authentication") != want:
                            self.send_close(writer, 4009, "Authentication failed.")
                            closed_by = "server"
                            code = 4009
                            break
                    if self.identified:
                        self.send(writer, {"op": 2, "d": {"negotiatedRpcVersion": 1}})
                elif message.get("op") == 6:
                    await self.request(conn, writer, message["d"])
        except (asyncio.IncompleteReadError, ConnectionError):
            closed_by = closed_by or "gone"
        finally:
            self.connections.pop(conn, None)
            self.ungreeted.pop(conn, None)
            self.held = [(w, d) for (w, d) in self.held if w is not writer]
            emit(event="closed", conn=conn, code=code, by=closed_by)
            try:
                writer.close()
            except Exception:
                pass

    def greet(self, writer, salt, challenge):
        hello = {"obsWebSocketVersion": "5.1.0", "rpcVersion": 1}
        if self.password is not None:
            hello["authentication"] = {"challenge": challenge, "salt": salt}
        self.send(writer, {"op": 0, "d": hello})

    async def request(self, conn, writer, d):
        emit(event="request", conn=conn, d=d)
        rtype = d.get("requestType")
        how = self.behaviour.get(rtype, "answer")
        if how == "hang":
            return
        if how == "hold":
            self.held.append((writer, d))
            return
        if how == "drop":
            writer.transport.abort()
            return
        self.respond(writer, d, how)

    def respond(self, writer, d, how="answer"):
        response = {"requestType": d.get("requestType"), "requestId": d.get("requestId")}
        if isinstance(how, dict) and "fail" in how:
            response["requestStatus"] = {"result": False, "code": how["fail"], "comment": how.get("comment", "Refused.")}
        else:
            try:
                data = self.model.answer(d.get("requestType"), d.get("requestData") or {})
                response["requestStatus"] = {"result": True, "code": 100}
                if data is not None:
                    response["responseData"] = data
            except Refused as refused:
                response["requestStatus"] = {"result": False, "code": refused.code, "comment": refused.comment}
        self.send(writer, {"op": 7, "d": response})

    # ---- frames ----

    @staticmethod
    async def read_frame(reader):
        b1, b2 = await reader.readexactly(2)
        n = b2 & 0x7F
        if n == 126:
            n = struct.unpack("!H", await reader.readexactly(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", await reader.readexactly(8))[0]
        mask = await reader.readexactly(4) if b2 & 0x80 else None
        payload = await reader.readexactly(n)
        if mask:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return b1 & 0x0F, payload

    @staticmethod
    def frame(op, payload):
        n = len(payload)
        if n < 126:
            head = bytes([0x80 | op, n])
        elif n < 65536:
            head = bytes([0x80 | op, 126]) + struct.pack("!H", n)
        else:
            head = bytes([0x80 | op, 127]) + struct.pack("!Q", n)
        return head + payload

    @staticmethod
    def garbled(how):
        text = b'{"op":0,"d":{}}'
        if how == "utf8":
            payload = b'{"op":0,"d":{"obsWebSocketVersion":"\xff\xfe"}}'
            return bytes([0x81, len(payload)]) + payload
        if how == "reserved":
            return bytes([0x80 | 0x40 | 0x1, len(text)]) + text
        mask = b"\x01\x02\x03\x04"
        return bytes([0x81, 0x80 | len(text)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(text))

    @staticmethod
    def send_frame(writer, op, payload):
        if not writer.is_closing():
            writer.write(Server.frame(op, payload))

    def send(self, writer, message):
        self.send_frame(writer, 0x1, json.dumps(message).encode())

    def send_close(self, writer, code, reason):
        self.send_frame(writer, 0x8, struct.pack("!H", code) + reason.encode())

    # ---- commands ----

    async def command(self, cmd):
        name = cmd.get("cmd")
        reply = {}
        if name == "configure":
            for key in ("password", "subprotocol", "hello", "identified"):
                if key in cmd:
                    setattr(self, key, cmd[key])
            if "scene" in cmd:
                self.model.scene = cmd["scene"]
            if "kinds" in cmd:
                self.model.kinds = list(cmd["kinds"])
            if "requests" in cmd:
                self.behaviour.update(cmd["requests"])
        elif name == "add-input":
            self.model.inputs.append({"inputName": cmd["inputName"], "inputKind": cmd["inputKind"],
                                      "inputSettings": dict(cmd.get("inputSettings") or {}),
                                      "scene": cmd.get("scene", self.model.scene)})
        elif name == "state":
            reply = {"inputs": self.model.inputs, "connections": self.made, "open": len(self.connections)}
        elif name == "release":
            held, self.held = self.held, []
            for writer, d in reversed(held):
                self.respond(writer, d)
        elif name == "greet":
            waiting, self.ungreeted = self.ungreeted, {}
            for writer, salt, challenge in waiting.values():
                self.greet(writer, salt, challenge)
        elif name == "send":
            # In one write, so that the client reads them together, in one go.
            frames = b"".join(self.frame(0x1, json.dumps(m).encode()) for m in cmd.get("messages", []))
            for writer in list(self.connections.values()):
                if not writer.is_closing():
                    writer.write(frames)
        elif name == "garble":
            frame = self.garbled(cmd.get("how"))
            for writer in list(self.connections.values()):
                if not writer.is_closing():
                    writer.write(frame)
        elif name == "drop-all":
            self.drop_all()
        elif name == "quit":
            await self.stop_listening()
            self.drop_all()
        elif name == "start":
            if not self.server:
                await self.listen()
        else:
            reply = {"error": f"unknown command {name}"}
        emit(event="reply", id=cmd.get("id"), **reply)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    server = Server(parser.parse_args().port)
    await server.listen()
    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while True:
        line = await stdin.readline()
        if not line:
            break
        if line.strip():
            await server.command(json.loads(line))
    await server.stop_listening()
    server.drop_all()
    if server.tasks:
        await asyncio.wait(server.tasks, timeout=2)


if __name__ == "__main__":
    asyncio.run(main())
