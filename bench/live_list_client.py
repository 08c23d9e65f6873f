#!/usr/bin/python3
"""Reads the fake runtime server's tag flood as a plain Python grpcio client would: every
update parsed, every tag's unique, quality, time and typed value read, kept as the last
value of its tag.

    live_list_client.py --target 127.0.0.1:PORT --py-path DIR --seconds S

Reads for S seconds from the first update (or until the stream ends), then prints
"CLIENT tags=<n> batches=<n> seconds=<first to last update> distinct=<n> last_batch=<b>
whole=<1 when every tag holds the last batch read>".
"""

import argparse
import sys
import time


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--target", required=True)
    p.add_argument("--py-path", required=True)
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--timeout", type=float, default=600)
    args = p.parse_args(argv)
    if not args.target.startswith("127."):
        raise SystemExit("loopback targets only")
    sys.path.insert(0, args.py_path)
    import grpc
    import Velmar_pb2
    import Velmar_pb2_grpc

    channel = grpc.insecure_channel(args.target, options=[("grpc.max_receive_message_length", 256 << 20)])
    stub = Velmar_pb2_grpc.TagSyncServiceStub(channel)
    request = Velmar_pb2.SubscribeTagsRequest(send_initial_values=True, update_interval_ms=100)
    stream = stub.SubscribeTags(request, timeout=args.timeout)
    last = {}
    seen = 0
    batches = 0
    first = end = None
    last_batch = None
    try:
        for update in stream:
            now = time.monotonic()
            if first is None:
                first = now
            for tag in update.tags:
                last[tag.unique] = (tag.typed.f, tag.quality, tag.timestamp_us)
                last_batch = tag.typed.f
            seen += len(update.tags)
            batches += 1
            end = time.monotonic()
            if end - first >= args.seconds:
                break
    except grpc.RpcError as error:
        if first is None:
            raise SystemExit("stream failed: %s" % error)
    stream.cancel()
    channel.close()
    seconds = (end - first) if first is not None else 0.0
    whole = last_batch is not None and all(v[0] == last_batch for v in last.values())
    print("CLIENT tags=%d batches=%d seconds=%.6f distinct=%d last_batch=%d whole=%d"
          % (seen, batches, seconds, len(last), int(last_batch or 0), 1 if whole else 0), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
