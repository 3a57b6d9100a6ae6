"""The Dask recipe of docs/python.md: a directory of APNG files summarised
on a LocalCluster of worker processes gives what a plain loop gives."""

import logging
import os
import sys

import numpy as np
import pytest

import zoetra
from expected import LIBRARY

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")


def summarize(path):
    """The recipe's task: a file's frame count, duration and a thumbnail of its first frame."""
    with zoetra.open(path) as anim:
        image = next(anim).to_image()
        image.thumbnail((16, 16))
        return {"file": str(path), "frames": len(anim), "duration": anim.duration,
                "thumbnail": np.asarray(image)}


@pytest.fixture(scope="module")
def client():
    # The workers are other processes: they get this module's task by value.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        yield client
    cloudpickle.unregister_pickle_by_value(sys.modules[__name__])


def test_a_local_cluster_gives_the_loops_results(client):
    paths = [str(LIBRARY.path(name)) for name in LIBRARY.complete]
    expected = [summarize(path) for path in paths]
    got = client.gather(client.map(summarize, paths))
    pids = client.run(os.getpid)
    assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
    assert [{k: v for k, v in s.items() if k != "thumbnail"} for s in got] == \
        [{k: v for k, v in s.items() if k != "thumbnail"} for s in expected]
    for mine, theirs in zip(got, expected):
        np.testing.assert_array_equal(mine["thumbnail"], theirs["thumbnail"])


def test_a_refusal_reaches_the_client_whole(client):
    future = client.submit(zoetra.read_frames, str(LIBRARY.path("cut_in_frame_1")))
    with pytest.raises(zoetra.DamagedError) as caught:
        future.result()
    assert caught.value.frame == LIBRARY.animations["cut_in_frame_1"]["delivered"]
