"""Blends two checkpoints of one model size, weight by weight: (1 - share) * FIRST + share * SECOND.

    /usr/bin/python3 tools/train/blend.py FIRST.pt SECOND.pt SHARE OUT.pt

Meant for a run that continued from FIRST's weights: the two lie close enough for the blend to
trade what the continued run gained (harder noises, rooms) against what it lost (clean speech)
smoothly. The result keeps SECOND's step count and time and records the blend, which the export
writes into the model's metadata.
"""

import argparse
import sys

import torch


def blend(first, second, share):
    if first["hidden"] != second["hidden"] or set(first["model"]) != set(second["model"]):
        raise ValueError("the two checkpoints are not of one model size")
    out = dict(second)
    out["model"] = {
        name: ((1.0 - share) * first["model"][name].float() + share * value.float())
        if value.is_floating_point() else value
        for name, value in second["model"].items()
    }
    out["blend"] = f"{share:g} of a continued run over {1.0 - share:g} of its start"
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("first")
    ap.add_argument("second")
    ap.add_argument("share", type=float)
    ap.add_argument("out")
    args = ap.parse_args()
    if not 0.0 <= args.share <= 1.0:
        sys.exit("blend.py: SHARE must lie between 0 and 1")
    first = torch.load(args.first, map_location="cpu")
    second = torch.load(args.second, map_location="cpu")
    try:
        torch.save(blend(first, second, args.share), args.out)
    except ValueError as error:
        sys.exit(f"blend.py: {error}")
    print(f"{args.out}: {args.share:g} of {args.second} over {args.first}")


if __name__ == "__main__":
    main()
