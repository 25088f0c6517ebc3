#!/usr/bin/python3
"""The object store of the tests and of ./run.sh: s3rver behind a verifying front.

The front
- re-signs every request with botocore's own Signature Version 4 signer and refuses a
  mismatch with 403 SignatureDoesNotMatch (the payload hash in x-amz-content-sha256 is
  checked against the body too);
- accepts session tokens it handed out through its identity service (GetCredentialsForIdentity,
  JSON 1.1 with the X-Amz-Target header) and the static test key;
- keeps multipart uploads itself (create, upload part, list parts, complete with the 5 MiB
  minimum part size and ETag checks, abort) and stores the joined object in s3rver;
- forwards every other request to s3rver (without its signature);
- logs every operation per bucket and injects faults on request, scoped to a bucket and a key
  prefix so parallel tests do not disturb each other.

Control requests (no signature, loopback only):
  POST /__ov/faults     JSON {"bucket", "prefix", "op", "part", "times", "status", "code",
                               "action": "error" | "expired" | "drop" | "delay" | "error200" | "answer",
                               "delayMs", "body"}
                        "answer" runs the operation and, when it succeeds, answers with "body" instead
                        (another store's XML shape) with {host}, {bucket}, {key}, {uploadId} and
                        {etag} filled in from the operation's own answer.
  GET  /__ov/log?bucket=B                 JSON list of the bucket's operations
  GET  /__ov/identity-log                 JSON list of the identity calls
  POST /__ov/identity-lifetime  JSON {"identityId", "seconds"}: that identity's credentials live
                                so long (an hour otherwise)
  POST /__ov/reset?bucket=B               forgets faults and log of the bucket

Run: /usr/bin/python3 verifier.py --data DIR [--port N] [--port-file FILE] [--bucket NAME ...]
       [--access-key K --secret-key S]   (default from OV_S3_TEST_ACCESS_KEY / _SECRET_KEY)
       [--watch-pid PID]                 (stop when that process has ended)
"""

import argparse
import hashlib
import http.client
import http.server
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ET
from datetime import datetime, timezone

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

MIN_PART_SIZE = 5 * 1024 * 1024
REGION = "us-east-1"
HERE = os.path.dirname(os.path.abspath(__file__))
AUTH_RE = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/([^/]+)/aws4_request,\s*"
                     r"SignedHeaders=([^,]+),\s*Signature=([0-9a-f]+)")


class State:
    def __init__(self, access_key, secret_key, data_dir):
        self.lock = threading.Lock()
        self.keys = {access_key: secret_key}
        self.tokens = set()          # session tokens handed out by the identity service
        self.uploads = {}            # upload id -> dict(bucket, key, parts{n: (etag, path, size)}, type)
        self.faults = []
        self.log = {}                # bucket -> [entries]
        self.identity_log = []
        self.identity_lifetimes = {}  # identity id -> seconds its credentials live
        self.parts_dir = os.path.join(data_dir, "parts")
        os.makedirs(self.parts_dir, exist_ok=True)
        self.upstream = None         # (host, port) of s3rver

    def record(self, bucket, entry):
        with self.lock:
            self.log.setdefault(bucket, []).append(entry)

    def take_fault(self, bucket, key, op, part):
        with self.lock:
            for fault in self.faults:
                if fault.get("bucket") not in (None, bucket):
                    continue
                if not key.startswith(fault.get("prefix", "")):
                    continue
                if fault.get("op") not in (None, "any", op):
                    continue
                if fault.get("part") is not None and fault.get("part") != part:
                    continue
                if fault.get("times", 1) <= 0:
                    continue
                fault["times"] = fault.get("times", 1) - 1
                return dict(fault)
        return None


STATE = None


def error_xml(code, message, resource=""):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>"
            "<Resource>%s</Resource><RequestId>%s</RequestId></Error>" %
            (code, message, resource, uuid.uuid4().hex)).encode()


def operation(method, query, key):
    if method == "POST" and "uploads" in query:
        return "CreateMultipartUpload"
    if method == "PUT" and "uploadId" in query:
        return "UploadPart"
    if method == "POST" and "uploadId" in query:
        return "CompleteMultipartUpload"
    if method == "DELETE" and "uploadId" in query:
        return "AbortMultipartUpload"
    if method == "GET" and "uploadId" in query:
        return "ListParts"
    names = {"PUT": "PutObject", "GET": "GetObject", "HEAD": "HeadObject", "DELETE": "DeleteObject"}
    if not key:
        names = {"PUT": "CreateBucket", "GET": "ListObjects", "HEAD": "HeadBucket", "DELETE": "DeleteBucket"}
    return names.get(method, method)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ov-local-objectstore"

    def log_message(self, fmt, *args):  # quiet: the operation log is the record
        pass

    # -- plumbing -------------------------------------------------------------------------
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        chunks = []
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            length -= len(chunk)
        return b"".join(chunks)

    def reply(self, status, body=b"", headers=None, content_type="application/xml"):
        template = self.answer_template
        if template is not None and status == 200:
            self.answer_template = None
            body = self.fill(template, body)
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if body or content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def fill(self, template, answer):
        """Another store's answer shape with the values of our own answer."""
        def text(name):
            match = re.search(("<%s>([^<]*)</%s>" % (name, name)).encode(), answer)
            return match.group(1).decode() if match else ""
        url = urllib.parse.urlsplit(self.path)
        segments = url.path.lstrip("/").split("/", 1)
        values = {"host": self.headers.get("Host", ""), "bucket": segments[0],
                  "key": segments[1] if len(segments) > 1 else "", "uploadId": text("UploadId"),
                  "etag": text("ETag")}
        for name, value in values.items():
            template = template.replace("{%s}" % name, value)
        return template.encode()

    def fail(self, status, code, message, resource=""):
        self.reply(status, error_xml(code, message, resource))
        return status

    def do_GET(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    # -- dispatch -------------------------------------------------------------------------
    def handle_any(self):
        self.answer_template = None  # one handler serves every request of a kept-alive connection
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/__ov/"):
            return self.control(url)
        body = self.read_body()
        target = self.headers.get("X-Amz-Target", "")
        if target.startswith("AWSCognitoIdentityService."):
            return self.identity(target.split(".", 1)[1], body)

        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        segments = url.path.lstrip("/").split("/", 1)
        bucket = urllib.parse.unquote(segments[0])
        key = urllib.parse.unquote(segments[1]) if len(segments) > 1 else ""
        op = operation(self.command, query, key)
        part = int(query["partNumber"]) if "partNumber" in query and query["partNumber"].isdigit() else None
        entry = {"op": op, "key": key, "part": part, "uploadId": query.get("uploadId"), "size": len(body)}

        entry["status"] = None  # logged at once, so a request still in progress is seen
        STATE.record(bucket, entry)
        status = self.verify(url, body, bucket)
        if status is None:
            status = self.serve(op, bucket, key, part, query, url, body)
        with STATE.lock:
            entry["status"] = status

    def control(self, url):
        query = dict(urllib.parse.parse_qsl(url.query))
        body = self.read_body()
        if url.path == "/__ov/faults" and self.command == "POST":
            fault = json.loads(body or b"{}")
            with STATE.lock:
                STATE.faults.append(fault)
            return self.reply(204, content_type=None)
        if url.path == "/__ov/log":
            with STATE.lock:
                text = json.dumps(STATE.log.get(query.get("bucket", ""), []))
            return self.reply(200, text.encode(), content_type="application/json")
        if url.path == "/__ov/identity-log":
            with STATE.lock:
                entries = list(STATE.identity_log)
            return self.reply(200, json.dumps(entries).encode(), content_type="application/json")
        if url.path == "/__ov/identity-lifetime" and self.command == "POST":
            setting = json.loads(body or b"{}")
            with STATE.lock:
                STATE.identity_lifetimes[setting["identityId"]] = float(setting["seconds"])
            return self.reply(204, content_type=None)
        if url.path == "/__ov/reset" and self.command == "POST":
            bucket = query.get("bucket")
            with STATE.lock:
                STATE.faults = [f for f in STATE.faults if f.get("bucket") != bucket]
                STATE.log.pop(bucket, None)
            return self.reply(204, content_type=None)
        return self.reply(404, b"unknown control request", content_type="text/plain")

    # -- identity service -----------------------------------------------------------------
    def identity(self, action, body):
        def fail(kind, message, status=400):
            self.reply(status, json.dumps({"__type": kind, "message": message}).encode(),
                       content_type="application/x-amz-json-1.1")
        try:
            request = json.loads(body or b"{}")
        except ValueError:
            return fail("SerializationException", "body is not JSON")
        with STATE.lock:
            STATE.identity_log.append({"action": action, "identityId": request.get("IdentityId")})
        if action != "GetCredentialsForIdentity":
            return fail("UnknownOperationException", "unknown operation " + action)
        logins = request.get("Logins") or {}
        identity = request.get("IdentityId") or ""
        if not identity or list(logins.keys()) != ["cognito-identity.amazonaws.com"] or \
                not logins["cognito-identity.amazonaws.com"]:
            return fail("NotAuthorizedException", "Invalid login token.")
        token = "ovst-" + secrets.token_hex(16)
        with STATE.lock:
            STATE.tokens.add(token)
            access_key = next(iter(STATE.keys))
            secret = STATE.keys[access_key]
            lifetime = STATE.identity_lifetimes.get(identity, 3600)
        answer = {"IdentityId": identity,
                  "Credentials": {"AccessKeyId": access_key, "SecretKey": secret,
                                  "SessionToken": token, "Expiration": time.time() + lifetime}}
        self.reply(200, json.dumps(answer).encode(), content_type="application/x-amz-json-1.1")

    # -- signature ------------------------------------------------------------------------
    def verify(self, url, body, bucket):
        authorization = self.headers.get("Authorization", "")
        match = AUTH_RE.match(authorization)
        if not match:
            return self.fail(403, "AccessDenied", "Missing or malformed signature", bucket)
        access_key, day, region, service, signed, signature = match.groups()
        with STATE.lock:
            secret = STATE.keys.get(access_key)
        if secret is None:
            return self.fail(403, "InvalidAccessKeyId",
                             "The AWS Access Key Id you provided does not exist in our records.")
        if region != REGION or service != "s3":
            return self.fail(400, "AuthorizationHeaderMalformed", "The authorization header is malformed; "
                             "the region or service is wrong.")
        amz_date = self.headers.get("X-Amz-Date", "")
        try:
            when = datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
        except ValueError:
            return self.fail(403, "AccessDenied", "X-Amz-Date is missing or malformed")
        if abs((datetime.now(timezone.utc) - when).total_seconds()) > 900 or day != amz_date[:8]:
            return self.fail(403, "RequestTimeTooSkewed",
                             "The difference between the request time and the current time is too large.")
        payload_hash = self.headers.get("X-Amz-Content-SHA256")
        if payload_hash is None:
            return self.fail(400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256")
        if payload_hash != "UNSIGNED-PAYLOAD" and payload_hash != hashlib.sha256(body).hexdigest():
            return self.fail(400, "XAmzContentSHA256Mismatch",
                             "The provided 'x-amz-content-sha256' header does not match what was computed.")
        names = signed.split(";")
        if "host" not in names:
            return self.fail(403, "AccessDenied", "The host header must be signed")
        headers = {}
        for name in names:
            value = self.headers.get(name)
            if value is None:
                return self.fail(403, "SignatureDoesNotMatch", "A signed header is missing: " + name)
            headers[name] = value
        request = AWSRequest(method=self.command, url="http://%s%s" % (self.headers["Host"], self.path),
                             headers=headers, data=body)
        token = self.headers.get("X-Amz-Security-Token")
        signer = S3SigV4Auth(Credentials(access_key, secret, token), "s3", REGION)
        request.context["timestamp"] = amz_date
        expected = signer.signature(signer.string_to_sign(request, signer.canonical_request(request)), request)
        if expected != signature:
            return self.fail(403, "SignatureDoesNotMatch", "The request signature we calculated does not match "
                             "the signature you provided. Check your key and signing method.")
        if token is not None:
            with STATE.lock:
                known = token in STATE.tokens
            if not known:
                return self.fail(403, "InvalidToken", "The provided token is malformed or otherwise invalid.")
        return None

    # -- operations -----------------------------------------------------------------------
    def serve(self, op, bucket, key, part, query, url, body):
        fault = STATE.take_fault(bucket, key, op, part)
        if fault:
            action = fault.get("action", "error")
            if action == "delay":
                time.sleep(fault.get("delayMs", 1000) / 1000.0)
            elif action == "drop":
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return 0
            elif action == "expired":
                return self.fail(400, "ExpiredToken", "The provided token has expired.")
            elif action == "error200":
                return self.fail_with(200, fault)
            elif action == "answer":
                self.answer_template = fault.get("body", "")
            else:
                return self.fail_with(fault.get("status", 500), fault)
        handler = {"CreateMultipartUpload": self.create, "UploadPart": self.upload_part,
                   "CompleteMultipartUpload": self.complete, "AbortMultipartUpload": self.abort,
                   "ListParts": self.list_parts}.get(op)
        if handler:
            return handler(bucket, key, part, query, body)
        return self.forward(url, body)

    def fail_with(self, status, fault):
        code = fault.get("code", "InternalError")
        self.reply(status, error_xml(code, fault.get("message", "Injected failure")))
        return status

    def upstream(self, method, path, body=b"", headers=None):
        connection = http.client.HTTPConnection(*STATE.upstream, timeout=60)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            connection.close()

    def forward(self, url, body):
        headers = {name: value for name, value in self.headers.items()
                   if not name.lower().startswith(("authorization", "x-amz-security-token", "x-amz-date",
                                                   "x-amz-content-sha256", "expect", "connection"))}
        status, answer_headers, answer = self.upstream(self.command, self.path, body, headers)
        self.send_response(status)
        for name, value in answer_headers:
            if name.lower() not in ("connection", "transfer-encoding", "content-length", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(answer)
        return status

    def bucket_exists(self, bucket):
        # Asked as GetBucketLocation: s3rver answers HEAD and GET on a bucket by listing every
        # object in it, which costs more the fuller the bucket is and can fail while objects
        # are being written beside it.
        status, _, _ = self.upstream("GET", "/" + urllib.parse.quote(bucket) + "?location")
        return status == 200

    def find_upload(self, bucket, key, query):
        with STATE.lock:
            upload = STATE.uploads.get(query.get("uploadId", ""))
        if upload is None or upload["bucket"] != bucket or upload["key"] != key:
            return None
        return upload

    def create(self, bucket, key, part, query, body):
        if not self.bucket_exists(bucket):
            return self.fail(404, "NoSuchBucket", "The specified bucket does not exist", bucket)
        upload_id = uuid.uuid4().hex + secrets.token_urlsafe(12)
        with STATE.lock:
            STATE.uploads[upload_id] = {"bucket": bucket, "key": key, "parts": {},
                                        "type": self.headers.get("Content-Type", "binary/octet-stream")}
        xml = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>"
               "<Bucket>%s</Bucket><Key>%s</Key><UploadId>%s</UploadId></InitiateMultipartUploadResult>"
               % (bucket, key, upload_id))
        self.reply(200, xml.encode())
        return 200

    def upload_part(self, bucket, key, part, query, body):
        upload = self.find_upload(bucket, key, query)
        if upload is None:
            return self.fail(404, "NoSuchUpload", "The specified upload does not exist.", key)
        if part is None or not 1 <= part <= 10000:
            return self.fail(400, "InvalidArgument", "Part number must be an integer between 1 and 10000")
        etag = '"%s"' % hashlib.md5(body).hexdigest()
        path = os.path.join(STATE.parts_dir, "%s-%05d" % (query["uploadId"], part))
        with open(path, "wb") as f:
            f.write(body)
        with STATE.lock:
            upload["parts"][part] = (etag, path, len(body))
        self.reply(200, headers={"ETag": etag}, content_type=None)
        return 200

    def list_parts(self, bucket, key, part, query, body):
        upload = self.find_upload(bucket, key, query)
        if upload is None:
            return self.fail(404, "NoSuchUpload", "The specified upload does not exist.", key)
        with STATE.lock:
            parts = sorted(upload["parts"].items())
        xml = "".join("<Part><PartNumber>%d</PartNumber><ETag>%s</ETag><Size>%d</Size></Part>"
                      % (n, etag.replace('"', "&quot;"), size) for n, (etag, _, size) in parts)
        self.reply(200, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListPartsResult><Bucket>%s</Bucket>"
                         "<Key>%s</Key><UploadId>%s</UploadId>%s</ListPartsResult>"
                         % (bucket, key, query["uploadId"], xml)).encode())
        return 200

    def drop_upload(self, upload_id):
        with STATE.lock:
            upload = STATE.uploads.pop(upload_id, None)
        for _, path, _ in (upload or {"parts": {}})["parts"].values():
            try:
                os.remove(path)
            except OSError:
                pass

    def abort(self, bucket, key, part, query, body):
        if self.find_upload(bucket, key, query) is None:
            return self.fail(404, "NoSuchUpload", "The specified upload does not exist.", key)
        self.drop_upload(query["uploadId"])
        self.reply(204, content_type=None)
        return 204

    def complete(self, bucket, key, part, query, body):
        upload = self.find_upload(bucket, key, query)
        if upload is None:
            return self.fail(404, "NoSuchUpload", "The specified upload does not exist.", key)
        try:
            root = ET.fromstring(body)
            ns = root.tag[:root.tag.index("}") + 1] if root.tag.startswith("{") else ""
            listed = [(int(p.find(ns + "PartNumber").text), p.find(ns + "ETag").text.strip())
                      for p in root.findall(ns + "Part")]
        except (ET.ParseError, AttributeError, ValueError):
            return self.fail(400, "MalformedXML", "The XML you provided was not well-formed or did not "
                             "validate against our published schema.")
        if not listed:
            return self.fail(400, "MalformedXML", "The XML you provided was not well-formed or did not "
                             "validate against our published schema.")
        if [n for n, _ in listed] != sorted({n for n, _ in listed}):
            return self.fail(400, "InvalidPartOrder", "The list of parts was not in ascending order.")
        with STATE.lock:
            stored = dict(upload["parts"])
        for index, (number, etag) in enumerate(listed):
            have = stored.get(number)
            if have is None or have[0].strip('"') != etag.strip('"'):
                return self.fail(400, "InvalidPart", "One or more of the specified parts could not be found. "
                                 "The part may not have been uploaded, or the specified entity tag may not "
                                 "match the part's entity tag.")
            if index < len(listed) - 1 and have[2] < MIN_PART_SIZE:
                return self.fail(400, "EntityTooSmall",
                                 "Your proposed upload is smaller than the minimum allowed object size.")
        digest = hashlib.md5()
        pieces = []
        for number, _ in listed:
            etag, path, _ = stored[number]
            digest.update(bytes.fromhex(etag.strip('"')))
            with open(path, "rb") as f:
                pieces.append(f.read())
        data = b"".join(pieces)
        del pieces
        status, _, answer = self.upstream("PUT", "/%s/%s" % (urllib.parse.quote(bucket), urllib.parse.quote(key)),
                                          data, {"Content-Type": upload["type"]})
        if status != 200:
            self.reply(status, answer)
            return status
        self.drop_upload(query["uploadId"])
        etag = '"%s-%d"' % (digest.hexdigest(), len(listed))
        self.reply(200, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult>"
                         "<Location>http://%s/%s/%s</Location><Bucket>%s</Bucket><Key>%s</Key><ETag>%s</ETag>"
                         "</CompleteMultipartUploadResult>" % (self.headers["Host"], bucket, key, bucket, key,
                                                              etag.replace('"', "&quot;"))).encode())
        return 200


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    global STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--access-key", default=os.environ.get("OV_S3_TEST_ACCESS_KEY", "S3RVER"))
    parser.add_argument("--secret-key", default=os.environ.get("OV_S3_TEST_SECRET_KEY", "S3RVER"))
    parser.add_argument("--bucket", action="append", default=[], help="a bucket to make at start")
    parser.add_argument("--watch-pid", type=int, help="stop when this process has ended")
    args = parser.parse_args()

    os.makedirs(args.data, exist_ok=True)
    STATE = State(args.access_key, args.secret_key, args.data)
    store_port = free_port()
    store = subprocess.Popen(["node", os.path.join(HERE, "node_modules", "s3rver", "bin", "s3rver.js"),
                              "-d", os.path.join(args.data, "objects"), "-a", "127.0.0.1",
                              "-p", str(store_port), "--silent", "--no-vhost-buckets"])
    STATE.upstream = ("127.0.0.1", store_port)
    for _ in range(100):
        try:
            socket.create_connection(STATE.upstream, timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.1)

    for bucket in args.bucket:
        connection = http.client.HTTPConnection(*STATE.upstream, timeout=10)
        connection.request("PUT", "/" + urllib.parse.quote(bucket))
        connection.getresponse().read()
        connection.close()

    server = Server(("127.0.0.1", args.port), Handler)
    if args.watch_pid:
        def watch():
            while True:
                time.sleep(1)
                try:
                    os.kill(args.watch_pid, 0)
                except ProcessLookupError:
                    server.shutdown()
                    return
        threading.Thread(target=watch, daemon=True).start()
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.rename(tmp, args.port_file)
    print("local object store on http://127.0.0.1:%d (s3rver on %d)" % (port, store_port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        store.terminate()
        store.wait()


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    sys.exit(main())
