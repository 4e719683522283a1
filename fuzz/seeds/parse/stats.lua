
OrvaneStatsCharDB = {
	["schema"] = 2,
	["character"] = {
		["guid"] = "Player-1329-0A1B2C3D",
		["realm"] = "Silvermoon",
	},
	["sessions"] = {
		{
			["startTime"] = 1700000000,
			["combatLog"] = true,
			["points"] = {
				{
					["t"] = 1700000005,
					["x"] = 0.8403169512748718,
					["y"] = -0.25,
				}, -- [1]
			},
		}, -- [1]
	},
}
