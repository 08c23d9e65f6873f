#!/usr/bin/python3
"""Reads a burst of the fake runtime server's tag stream as a Python grpcio client would:
every message parsed, every tag's fields read, the running counter of the values checked.

    connector_stream_client.py --target 127.0.0.1:PORT --py-path DIR --tags N

Prints "CLIENT tags=<n> seconds=<first to last message> gaps=<n> maxrss_kb=<n>".
"""

import argparse
import resource
import sys
import time


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--target", required=True)
    p.add_argument("--py-path", required=True)
    p.add_argument("--tags", type=int, required=True)
    p.add_argument("--timeout", type=float, default=600)
    args = p.parse_args(argv)
    if not args.target.startswith("127."):
        raise SystemExit("loopback targets only")
    sys.path.insert(0, args.py_path)
    import grpc
    import Velmar_pb2
    import Velmar_pb2_grpc

    channel = grpc.insecure_channel(args.target)
    stub = Velmar_pb2_grpc.TagSyncServiceStub(channel)
    request = Velmar_pb2.SubscribeTagsRequest(send_initial_values=True, update_interval_ms=100)
    stream = stub.SubscribeTags(request, timeout=args.timeout)
    expected = 1
    gaps = 0
    seen = 0
    first = last = None
    checksum = 0
    for update in stream:
        now = time.monotonic()
        if first is None:
            first = now
        for tag in update.tags:
            value = int(tag.value)
            checksum += tag.unique + tag.quality + tag.type + (tag.timestamp_us & 1) + tag.time_invalid
            if value != expected:
                gaps += 1
            expected = value + 1
            seen += 1
        last = time.monotonic()
        if seen >= args.tags:
            break
    stream.cancel()
    channel.close()
    seconds = (last - first) if first is not None else 0.0
    print("CLIENT tags=%d seconds=%.6f gaps=%d maxrss_kb=%d checksum=%d"
          % (seen, seconds, gaps, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, checksum), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
