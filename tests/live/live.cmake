# Nothing tested here yet.
