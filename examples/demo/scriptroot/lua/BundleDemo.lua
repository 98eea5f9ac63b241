-- The demo's bundle screen: the assets of StreamingAssets/AssetBundles (built by
-- mv-pack from BundleSources/) come through the AssetManager: a template whose
-- sprite lives in another bundle, a sprite out of a sprite sheet, and the same
-- template once more asynchronously.
BundleDemo = {}

function BundleDemo.Start()
    local facade = Mistvale.GameFacade.Instance
    local bundles = facade.BundleManager
    local assets = facade.AssetManager
    -- The demo boots from its own folder; from here on its assets come from bundles.
    facade.ConstManager.LoadFromBundle = true
    bundles:LoadSearcher(function()
        bundles:Init()
        local banner = assets:LoadSync("Formak/Prefabs/Banner")
        print("[demo] bundles: LoadSync gave " .. tostring(banner and banner.name))

        local holder = Engine.GameObject("StarHolder")
        local star = assets:LoadSprite("Formak/Icon/Demo/Star", holder)
        print("[demo] bundles: LoadSprite gave " .. tostring(star and star.name) .. " out of Formak/Icon/Demo_Icon")
        -- The holder shows the sprite; the sheet stays loaded while it lives.
        holder:AddComponent("SpriteRenderer").sprite = star
        holder.transform.localPosition = Engine.Vector3(3.4, 2.6, 0)

        assets:LoadAsync("Formak/Prefabs/Banner", Mistvale.AssetManager.OnLoadCallback(function(copy)
            copy.transform.localPosition = Engine.Vector3(0, -2.6, 0)
            print("[demo] bundles: LoadAsync called back with " .. copy.name)
            assets:Print()
            BundleDemo.done = true
        end))
    end)
end
