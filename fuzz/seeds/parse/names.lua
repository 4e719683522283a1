Config = {
	name = {
		1,
		2,
	},
	["realm"] = { inner = {
		"x",
		"y" }, after = 2 },
	last = { deep = { deeper = {
		true,
		false } } },
}
